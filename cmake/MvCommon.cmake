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

# Two files of `target` that hold a lane text built for AVX2 (8 lanes) and
# AVX-512 (16 lanes), chosen at run time, on x86-64 with GCC or Clang; the
# target gets MV_WIDE_X86. No fused multiply-add: every lane must round like
# the one-lane build (see render/CMakeLists.txt, whose kernel builds use the
# same flags).
function(mv_wide_x86_sources target avx2_file avx512_file)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(avx2 -mavx2 -mno-fma -O3)
    set(avx512 -mavx512f -mavx512bw -mavx512dq -mavx512vl -O3)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND avx512 -mno-fma)
    endif()
    if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND avx2 -Wa,-muse-unaligned-vector-move)
      list(APPEND avx512 -Wa,-muse-unaligned-vector-move)
    endif()
    target_sources(${target} PRIVATE ${avx2_file} ${avx512_file})
    set_source_files_properties(${avx2_file} PROPERTIES COMPILE_OPTIONS "${avx2}")
    set_source_files_properties(${avx512_file} PROPERTIES COMPILE_OPTIONS "${avx512}")
    target_compile_definitions(${target} PRIVATE MV_WIDE_X86=1)
  endif()
endfunction()
