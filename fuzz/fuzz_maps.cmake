# ST and displacement maps for `merivane import`: header checks, channel
# choice, shift reading, the fit and the mesh written from it. Each input may
# fit a field: fewer replays than the cheap targets.
set(MV_FUZZ_REPLAY_RUNS 600)
mv_fuzz_target(fuzz_maps ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_maps.cpp mv_maps mv_field)
mv_warnings(fuzz_maps)
unset(MV_FUZZ_REPLAY_RUNS)
