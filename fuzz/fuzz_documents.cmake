# JSON documents from anywhere: the strict reader, event scripts and stroke
# files take or refuse every input, and what they take writes back the same.
mv_fuzz_target(fuzz_documents ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_documents.cpp mv_headless mv_strokes)
mv_warnings(fuzz_documents)
