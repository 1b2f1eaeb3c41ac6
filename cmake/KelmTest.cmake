# kelm_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Each test runs on the offscreen platform, in the C locale and again in de_DE (below), from the runtime folder
# (so relative fonts/ and images/ paths resolve), with its own fresh config and home
# folders so that no test sees another's settings stores, and inside its own D-Bus
# session with an unlocked keyring (cmake/run-test.sh), so no test reaches the
# developer's own keyring.
#
# Every test runs twice: once in the C locale and once more as <name>_de_DE under
# LANG/LC_ALL=de_DE.UTF-8, where the decimal mark is a comma, so that a number shown or
# read through the C library's locale or QLocale cannot hide. A new test file gets both
# without asking. Only a file holding the line
#   // test-locales: C
# runs in the C locale alone; keep that for tests that neither show nor read a number
# (processes, archives, the keyring), and say why next to the line.
#
# The offscreen platform's screen is as large as a usual desktop's (its own default is
# 800 x 600, smaller than the main window): a test that wants a small screen sets
# QT_QPA_PLATFORM itself, with a screen file of its own, before the application starts.
set(KELM_TEST_SCREEN ${CMAKE_BINARY_DIR}/offscreen-screen.json)
file(WRITE ${KELM_TEST_SCREEN}
     "{ \"screens\": [ { \"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080, "
     "\"logicalDpi\": 96, \"dpr\": 1 } ] }\n")

# In a sanitized build (KELM_SANITIZE) every test stops at the first report of
# AddressSanitizer, UndefinedBehaviorSanitizer or LeakSanitizer and fails; the suppressions
# name system libraries only, each with its reason (cmake/sanitizers/).
set(KELM_TEST_SANITIZER_ENV)
if(KELM_SANITIZE)
  set(KELM_TEST_SANITIZER_ENV
      ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
      LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/sanitizers/lsan.supp:print_suppressions=0
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
endif()

function(kelm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)

  set(locales C de_DE.UTF-8)
  foreach(source ${T_SOURCES})
    get_filename_component(path ${source} ABSOLUTE ${CMAKE_CURRENT_SOURCE_DIR})
    file(STRINGS ${path} c_only REGEX "^// test-locales: C$")
    # Adding or dropping the line takes effect at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    if(c_only)
      set(locales C)
    endif()
  endforeach()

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
               QT_QPA_PLATFORM=offscreen:configfile=${KELM_TEST_SCREEN} LANG=${locale} LC_ALL=${locale}
               KELM_STANDIN=$<TARGET_FILE:kelm-standin>
               KELM_TEST_TMP=${home}
               ${KELM_TEST_SANITIZER_ENV}
               bash ${CMAKE_SOURCE_DIR}/cmake/run-test.sh ${home} ${KELM_RUNTIME_DIR} $<TARGET_FILE:${name}>)
    set_tests_properties(${test_name} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
