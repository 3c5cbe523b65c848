# Warnings for the project's own targets.
function(mv_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

# Code that runs the shared kernel: no accidental double precision and no
# contraction of multiplies and adds into fused operations.
function(mv_kernel_flags target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Werror=double-promotion -Werror=float-conversion -ffp-contract=off)
  endif()
endfunction()
