# The OpenFX plug-in's describe actions under a host with hostile property
# values; the bundle is loaded as a compositor loads it.
if(TARGET Merivane_ofx)
  set(MV_FUZZ_REPLAY_RUNS 400)
  mv_fuzz_target(fuzz_ofx_describe ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_ofx_describe.cpp mv_ofx_headers ${CMAKE_DL_LIBS})
  target_compile_definitions(fuzz_ofx_describe PRIVATE MV_OFX_BINARY="$<TARGET_FILE:Merivane_ofx>")
  add_dependencies(fuzz_ofx_describe Merivane_ofx)
  mv_warnings(fuzz_ofx_describe)
  unset(MV_FUZZ_REPLAY_RUNS)
endif()
