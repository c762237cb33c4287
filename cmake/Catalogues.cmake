# SPDX-License-Identifier: GPL-3.0-or-later
# Message catalogues.  po/<language>.po ("default" domain) is compiled with msgfmt into
# <build>/locale/<language>/LC_MESSAGES/default.mo; corvix_embed_catalogues(<target>) appends
# the compiled catalogues to an executable after linking (tools/corvix-embed-catalogues), where
# the program finds them through its marker.  With the tests on, a test executable carries
# them, and tests check the catalogues (msgfmt --check, ids used in the code, format
# arguments, msgunfmt of the embedded copies against the sources).

find_program(CORVIX_MSGFMT msgfmt REQUIRED)
find_program(CORVIX_MSGUNFMT msgunfmt REQUIRED)
find_program(CORVIX_MSGCAT msgcat REQUIRED)

set(CORVIX_LOCALE_DIR ${PROJECT_BINARY_DIR}/locale)
file(GLOB CORVIX_PO_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/po/en.po)
  message(FATAL_ERROR "po/en.po, the English catalogue, is missing")
endif()

# Globbing sorts the languages, which gives the directory order de, en, fr.
set(catalogue_files "")
set(catalogue_specs "")
set(other_catalogues "")
foreach(po IN LISTS CORVIX_PO_FILES)
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${CORVIX_LOCALE_DIR}/${lang}/LC_MESSAGES/default.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVIX_LOCALE_DIR}/${lang}/LC_MESSAGES
    COMMAND ${CORVIX_MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${lang} message catalogue"
    VERBATIM)
  list(APPEND catalogue_files ${mo})
  list(APPEND catalogue_specs "locale/${lang}/LC_MESSAGES/default.mo=${mo}")
  if(NOT lang STREQUAL "en")
    list(APPEND other_catalogues ${mo})
  endif()
endforeach()
add_custom_target(corvix_catalogues ALL DEPENDS ${catalogue_files})
set_property(GLOBAL PROPERTY CORVIX_CATALOGUE_FILES ${catalogue_files})
set_property(GLOBAL PROPERTY CORVIX_CATALOGUE_SPECS ${catalogue_specs})

add_executable(corvix-embed-catalogues
  ${PROJECT_SOURCE_DIR}/tools/corvix-embed-catalogues/CVX_EmbedCatalogues.cpp)
target_link_libraries(corvix-embed-catalogues PRIVATE corvix_base)

# corvix_embed_catalogues(<target>): after every link of <target>, append the compiled
# catalogues to it.  Call it in the CMakeLists.txt that defines <target> (a post-build step can
# only be attached there).  The target is relinked when a catalogue changes.
function(corvix_embed_catalogues target)
  get_target_property(target_dir ${target} SOURCE_DIR)
  if(NOT target_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    message(FATAL_ERROR
      "corvix_embed_catalogues(${target}) must be called where ${target} is defined")
  endif()
  get_property(files GLOBAL PROPERTY CORVIX_CATALOGUE_FILES)
  get_property(specs GLOBAL PROPERTY CORVIX_CATALOGUE_SPECS)
  add_dependencies(${target} corvix_catalogues corvix-embed-catalogues)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND corvix-embed-catalogues $<TARGET_FILE:${target}> ${specs}
    COMMENT "Attaching the message catalogues to ${target}"
    VERBATIM)
endfunction()

if(CORVIX_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)

  add_executable(corvix-check-catalogues
    ${PROJECT_SOURCE_DIR}/tools/corvix-check-catalogues/CVX_CheckCatalogues.cpp)
  target_link_libraries(corvix-check-catalogues PRIVATE corvix_base)

  # The catalogue tests of the base suite, built once more with the catalogues attached, so
  # that reading them back from /proc/self/exe is tested in a real executable.
  set(base_tests ${PROJECT_SOURCE_DIR}/tests/core/base)
  file(GLOB embedded_support CONFIGURE_DEPENDS ${base_tests}/*_support.cpp)
  add_executable(corvix_core_base_embedded_tests
    ${base_tests}/CVX_CatalogueSource_test.cpp ${embedded_support})
  target_include_directories(corvix_core_base_embedded_tests PRIVATE
    ${PROJECT_SOURCE_DIR}/tests ${base_tests})
  target_compile_definitions(corvix_core_base_embedded_tests PRIVATE
    CORVIX_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    CORVIX_BUILD_DIR="${PROJECT_BINARY_DIR}"
    CORVIX_EMBEDDED_CATALOGUES=1)
  target_link_libraries(corvix_core_base_embedded_tests PRIVATE
    corvix_core GTest::gtest GTest::gtest_main)
  corvix_embed_catalogues(corvix_core_base_embedded_tests)
  add_test(NAME CatalogueEmbeddedTests
    COMMAND corvix_core_base_embedded_tests --gtest_filter=EmbeddedCatalogues*)

  add_test(NAME CataloguePoFilesCheck
    COMMAND ${CMAKE_COMMAND} -DMSGFMT=${CORVIX_MSGFMT} -DPO_DIR=${PROJECT_SOURCE_DIR}/po
            -P ${PROJECT_SOURCE_DIR}/tools/corvix-check-catalogues/CheckPoFiles.cmake)
  add_test(NAME CatalogueConsistency
    COMMAND corvix-check-catalogues --sources ${PROJECT_SOURCE_DIR}/src
            --english ${CORVIX_LOCALE_DIR}/en/LC_MESSAGES/default.mo ${other_catalogues})
  add_test(NAME CatalogueEmbeddedRoundTrip
    COMMAND ${CMAKE_COMMAND}
            -DTOOL=$<TARGET_FILE:corvix-embed-catalogues>
            -DEXE=$<TARGET_FILE:corvix_core_base_embedded_tests>
            -DPO_DIR=${PROJECT_SOURCE_DIR}/po
            -DMSGUNFMT=${CORVIX_MSGUNFMT} -DMSGCAT=${CORVIX_MSGCAT}
            -DWORK=${PROJECT_BINARY_DIR}/catalogue-roundtrip
            -P ${PROJECT_SOURCE_DIR}/tools/corvix-embed-catalogues/CheckRoundTrip.cmake)

  # The base and app suites read the compiled catalogues from the build tree; their targets
  # are defined later (tests/), so the dependency is added once this directory is done.
  function(corvix_catalogue_test_dependencies)
    foreach(suite corvix_core_base_tests corvix_core_app_tests)
      if(TARGET ${suite})
        add_dependencies(${suite} corvix_catalogues)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER CALL corvix_catalogue_test_dependencies)
endif()
