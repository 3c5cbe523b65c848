# Checks the generated PTX image for what the CUDA path relies on: the ISA
# version, target and address size, the kernel's launch bounds, and no fused
# multiply-add anywhere. With MV_PTXAS defined it assembles the image instead,
# and reports the check skipped when ptxas is not available.
#
#   cmake -DMV_PTX=mv_kernel.ptx [-DMV_PTXAS=ptxas -DMV_CUBIN=out.cubin] -P MvCheckPtx.cmake
if(DEFINED MV_PTXAS)
  if(NOT MV_PTXAS OR NOT EXISTS "${MV_PTXAS}")
    message("ptxas not found: PTX assembly check skipped")
    return()
  endif()
  execute_process(COMMAND "${MV_PTXAS}" -arch=sm_75 "${MV_PTX}" -o "${MV_CUBIN}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ptxas rejected ${MV_PTX}")
  endif()
  return()
endif()

file(READ "${MV_PTX}" ptx)
set(failed FALSE)
foreach(needle ".version 4.2" ".target sm_50" ".address_size 64" ".entry mv_render" ".maxntid 256" ".minnctapersm 2")
  string(FIND "${ptx}" "${needle}" at)
  if(at EQUAL -1)
    message("PTX lacks '${needle}'")
    set(failed TRUE)
  endif()
endforeach()
if(ptx MATCHES "[ \t\n]fma\\." OR ptx MATCHES "[ \t\n]mad(\\.r[nzmp])?\\.f(32|64)")
  message("PTX contains a fused multiply-add")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "PTX image check failed: ${MV_PTX}")
endif()
