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

# A loadable plug-in (the module, the OpenFX bundle) on Linux: it exports
# exactly the symbols `map` lists and resolves everything when linked, except
# under the sanitizers, whose runtimes come from the loading executable.
function(mv_plugin_exports target map)
  if(NOT WIN32 AND NOT APPLE)
    target_link_options(${target} PRIVATE -Wl,--version-script=${map})
    if(NOT MV_SANITIZE AND NOT MV_SANITIZE_THREAD)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
