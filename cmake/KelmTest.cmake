# kelm_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Each test runs on the offscreen platform, in the C locale, from the runtime folder
# (so relative fonts/ and images/ paths resolve), with its own fresh config and home
# folders so that no test sees another's settings stores, and inside its own D-Bus
# session with an unlocked keyring (cmake/run-test.sh), so no test reaches the
# developer's own keyring.
#
# A test source holding the line
#   // test-locales: C de_DE.UTF-8
# is registered once more as <name>_de_DE under LANG/LC_ALL=de_DE.UTF-8, where the
# decimal mark is a comma: a number shown or read through the C library's locale
# cannot hide there.
function(kelm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)

  set(locales C)
  foreach(source ${T_SOURCES})
    get_filename_component(path ${source} ABSOLUTE ${CMAKE_CURRENT_SOURCE_DIR})
    file(STRINGS ${path} marker REGEX "^// test-locales: C de_DE\\.UTF-8$")
    # Adding or dropping the line takes effect at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    if(marker)
      list(APPEND locales de_DE.UTF-8)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES locales)

  foreach(locale ${locales})
    if(locale STREQUAL "C")
      set(test_name ${name})
    else()
      string(REGEX REPLACE "\\..*$" "" suffix ${locale})
      set(test_name ${name}_${suffix})
    endif()
    set(home ${CMAKE_BINARY_DIR}/test-homes/${test_name})
    add_test(NAME ${test_name}
             COMMAND ${CMAKE_COMMAND} -E env
               QT_QPA_PLATFORM=offscreen LANG=${locale} LC_ALL=${locale}
               KELM_STANDIN=$<TARGET_FILE:kelm-standin>
               KELM_TEST_TMP=${home}
               bash ${CMAKE_SOURCE_DIR}/cmake/run-test.sh ${home} ${KELM_RUNTIME_DIR} $<TARGET_FILE:${name}>)
    set_tests_properties(${test_name} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
