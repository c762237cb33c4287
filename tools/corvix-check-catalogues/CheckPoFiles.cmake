# SPDX-License-Identifier: GPL-3.0-or-later
# Test: msgfmt --check accepts every catalogue source in PO_DIR (globbed when the test runs, so
# new languages are covered at once).  cmake -DMSGFMT=... -DPO_DIR=... -P CheckPoFiles.cmake
file(GLOB po_files ${PO_DIR}/*.po)
if(NOT po_files)
  message(FATAL_ERROR "no catalogues in ${PO_DIR}")
endif()
set(failed "")
foreach(po IN LISTS po_files)
  execute_process(COMMAND ${MSGFMT} --check --statistics -o /dev/null ${po}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  get_filename_component(name ${po} NAME)
  message(STATUS "${name}: ${err}")
  if(NOT rc EQUAL 0)
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "msgfmt --check rejects: ${failed}")
endif()
