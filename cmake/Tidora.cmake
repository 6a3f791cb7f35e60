# Small helpers shared by the libraries, the executables and the tests.

# tidora_library(<name> SOURCES ... LINKS ...): a static library whose headers are
# included as "<name>/Header.h" from Sources/.
function(tidora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# tidora_test(<name> SOURCES ... LINKS ...): one GoogleTest executable per module.
# Listing the tests of a large sanitized executable can take longer than the default 5 s on a
# busy machine, which would fail the whole run before a test starts.
# Suites whose name ends in "Threads" start threads and carry the CTest label "threads".
function(tidora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Tests")
  # Fixture files are named by absolute path: the compiler cache may compile with relative ones.
  target_compile_definitions(${name} PRIVATE TIDORA_FIXTURES="${PROJECT_SOURCE_DIR}/Tests/Fixtures")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "*Threads.*"
    PROPERTIES LABELS threads TEST_LIST ${name}_threaded)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_FILTER "-*Threads.*"
    TEST_LIST ${name}_plain)
endfunction()
