# Panel events through the real module in the headless host.
if(TARGET mv_headless AND TARGET Merivane)
  mv_fuzz_target(fuzz_events ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_events.cpp mv_headless mv_field)
  target_include_directories(fuzz_events PRIVATE ${PROJECT_SOURCE_DIR}/host)
  target_compile_definitions(fuzz_events PRIVATE MV_MODULE_PATH="$<TARGET_FILE:Merivane>")
  add_dependencies(fuzz_events Merivane)
  mv_warnings(fuzz_events)
endif()
