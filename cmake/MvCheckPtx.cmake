# Checks the generated PTX image for what the CUDA path relies on: the ISA
# version, target and address size, the kernel's launch bounds, and no fused
# multiply-add anywhere.
#
#   cmake -DMV_PTX=mv_kernel.ptx -P MvCheckPtx.cmake
file(READ "${MV_PTX}" ptx)
set(failed FALSE)
foreach(needle ".version 4.2" ".target sm_50" ".address_size 64" ".entry mv_render" ".maxntid 256" ".minnctapersm 2")
  string(FIND "${ptx}" "${needle}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "PTX lacks '${needle}'")
    set(failed TRUE)
  endif()
endforeach()
if(ptx MATCHES "[ \t\n]fma\\." OR ptx MATCHES "[ \t\n]mad(\\.r[nzmp])?\\.f(32|64)")
  message(SEND_ERROR "PTX contains a fused multiply-add")
  set(failed TRUE)
endif()
if(NOT failed)
  message(STATUS "PTX image checked: ${MV_PTX}")
endif()
