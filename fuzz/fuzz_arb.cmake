# Distortion Mesh values through the real arbitrary-data callbacks.
mv_fuzz_target(fuzz_arb ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_arb.cpp mv_module mv_headless mv_field)
