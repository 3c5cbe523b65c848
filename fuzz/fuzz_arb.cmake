# Distortion Mesh values through the real arbitrary-data callbacks.
if(TARGET mv_host AND TARGET mv_headless)
  mv_fuzz_target(fuzz_arb ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_arb.cpp mv_host mv_headless mv_field)
endif()
