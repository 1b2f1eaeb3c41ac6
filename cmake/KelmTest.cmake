# kelm_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Each test runs on the offscreen platform, in the C locale, from the runtime folder
# (so relative fonts/ and images/ paths resolve), with its own fresh config and home
# folders so that no test sees another's settings stores.
function(kelm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  set(home ${CMAKE_BINARY_DIR}/test-homes/${name})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env
             QT_QPA_PLATFORM=offscreen LANG=C LC_ALL=C
             HOME=${home} XDG_CONFIG_HOME=${home}/.config XDG_DATA_HOME=${home}/.local/share
             KELM_STANDIN=$<TARGET_FILE:kelm-standin>
             KELM_TEST_TMP=${home}
             ${CMAKE_COMMAND} -DHOME=${home} -DEXE=$<TARGET_FILE:${name}> -DWD=${KELM_RUNTIME_DIR}
             -P ${CMAKE_SOURCE_DIR}/cmake/RunTest.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
