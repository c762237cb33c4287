# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file under ROOT includes a Qt header: the core must build and run without Qt.
file(GLOB_RECURSE files ${ROOT}/*.h ${ROOT}/*.cpp)
set(bad "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|qt|Qt)")
  if(lines)
    list(APPEND bad "${f}: ${lines}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "Qt includes in the headless core:\n${bad}")
endif()
message(STATUS "no Qt includes under ${ROOT}")
