# Stroke files for `merivane paint`: read against the real module's
# parameters, checked by the panel rules and played on the brush engine.
set(MV_FUZZ_REPLAY_RUNS 1000)
mv_fuzz_target(fuzz_strokes ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_strokes.cpp mv_strokes mv_headless mv_field)
target_include_directories(fuzz_strokes PRIVATE ${PROJECT_SOURCE_DIR}/host)
target_compile_definitions(fuzz_strokes PRIVATE MV_MODULE_PATH="$<TARGET_FILE:Merivane>")
add_dependencies(fuzz_strokes Merivane)
mv_warnings(fuzz_strokes)
unset(MV_FUZZ_REPLAY_RUNS)
