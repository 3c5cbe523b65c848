# Random panel event sequences through the real module in the headless host.
# Each input sets up a host and paints: fewer replays than the other targets.
set(MV_FUZZ_REPLAY_RUNS 120)
mv_fuzz_target(fuzz_events ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_events.cpp mv_headless mv_field)
target_compile_definitions(fuzz_events PRIVATE MV_MODULE_PATH="$<TARGET_FILE:Merivane>")
add_dependencies(fuzz_events Merivane)
mv_warnings(fuzz_events)
unset(MV_FUZZ_REPLAY_RUNS)
