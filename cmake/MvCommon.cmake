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

# The files of `target` that hold a lane text built for AVX2 (8 lanes, the
# files after AVX2) and AVX-512 (16 lanes, the files after AVX512), chosen at
# run time, on x86-64 with GCC or Clang; the target gets MV_WIDE_X86. No fused
# multiply-add: every lane must round like the one-lane build.
# -ffp-contract=off (mv_kernel_flags) keeps the compiler from fusing; GCC is
# also told there is no FMA unit, which Clang cannot be for AVX-512 (there
# AVX-512 implies FMA). -O3 unrolls the texts' short fixed loops, which -O2
# keeps as loops over arrays on the stack; it changes no value.
function(mv_wide_x86_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 WIDE "" "" "AVX2;AVX512")
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(avx2 -mavx2 -mno-fma -O3)
    set(avx512 -mavx512f -mavx512bw -mavx512dq -mavx512vl -O3)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND avx512 -mno-fma)
    endif()
    if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # MinGW GCC does not align the stack for 32- and 64-byte spills.
      list(APPEND avx2 -Wa,-muse-unaligned-vector-move)
      list(APPEND avx512 -Wa,-muse-unaligned-vector-move)
    endif()
    target_sources(${target} PRIVATE ${WIDE_AVX2} ${WIDE_AVX512})
    set_source_files_properties(${WIDE_AVX2} PROPERTIES COMPILE_OPTIONS "${avx2}")
    set_source_files_properties(${WIDE_AVX512} PROPERTIES COMPILE_OPTIONS "${avx512}")
    target_compile_definitions(${target} PRIVATE MV_WIDE_X86=1)
  endif()
endfunction()
