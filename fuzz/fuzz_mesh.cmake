# Stored meshes are project data from anywhere: reader, loader, table builder
# and blending must survive every byte pattern.
mv_fuzz_target(fuzz_mesh ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_mesh.cpp mv_field)
mv_warnings(fuzz_mesh)
mv_kernel_flags(fuzz_mesh)
