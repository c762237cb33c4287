# SPDX-License-Identifier: GPL-3.0-or-later
# Test: the catalogues embedded in a built executable, extracted again and turned back into
# text by msgunfmt, hold exactly the entries of the catalogue sources in PO_DIR.  Comments and
# flags are not compared (a .mo file does not carry them), nor the header's POT-Creation-Date,
# which msgfmt leaves out; fuzzy entries, which msgfmt leaves out too, count as differences.
#   cmake -DTOOL=... -DEXE=... -DPO_DIR=... -DMSGUNFMT=... -DMSGCAT=... -DWORK=... -P CheckRoundTrip.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${TOOL} --extract ${EXE} ${WORK}/extracted
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot extract the catalogues of ${EXE}: ${err}")
endif()
message(STATUS "embedded:\n${listing}")

function(normalised_entries text out)
  string(REGEX REPLACE "(^|\n)#[^\n]*" "\\1" text "${text}")
  string(REGEX REPLACE "\n\"POT-Creation-Date:[^\n]*" "" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB po_files ${PO_DIR}/*.po)
if(NOT po_files)
  message(FATAL_ERROR "no catalogues in ${PO_DIR}")
endif()
set(failed "")
foreach(po IN LISTS po_files)
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${WORK}/extracted/locale/${lang}/LC_MESSAGES/default.mo)
  if(NOT EXISTS ${mo})
    list(APPEND failed "${lang} (not embedded)")
    continue()
  endif()
  execute_process(COMMAND ${MSGUNFMT} --no-wrap --sort-output ${mo}
    OUTPUT_VARIABLE embedded RESULT_VARIABLE rc1)
  execute_process(COMMAND ${MSGCAT} --no-wrap --sort-output --no-location ${po}
    OUTPUT_VARIABLE source RESULT_VARIABLE rc2)
  normalised_entries("${embedded}" embedded)
  normalised_entries("${source}" source)
  if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT embedded STREQUAL source)
    file(WRITE ${WORK}/${lang}.embedded.po "${embedded}\n")
    file(WRITE ${WORK}/${lang}.source.po "${source}\n")
    list(APPEND failed "${lang} (compare ${WORK}/${lang}.embedded.po and ${lang}.source.po)")
  else()
    message(STATUS "${lang}: embedded catalogue reproduces ${po}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "embedded catalogues differ from their sources: ${failed}")
endif()
