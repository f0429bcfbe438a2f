# vexa_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT VAR=value ...])
#
# One GoogleTest program; each test case becomes a ctest test (discovered after the build, on
# Windows through the Wine emulator). The label "concurrency" marks the programs that the tsan
# configuration runs. ENVIRONMENT is set for every run of the program's cases.
#
# VEXA_ONLY_TEST_LABEL (a cache variable, empty by default) narrows a build to the programs with
# that label: the others stay defined, so that what a folder says of them still holds, but are
# left out of the default build and register no tests. The tsan preset sets it to "concurrency",
# the only label it runs, and builds a fifth of the programs; the tools are then built only where
# such a program depends on them (tools/CMakeLists.txt).
set(VEXA_ONLY_TEST_LABEL "" CACHE STRING "Build and register only the test programs with this label")

function(vexa_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vexa_set_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  if(VEXA_ONLY_TEST_LABEL AND NOT VEXA_ONLY_TEST_LABEL IN_LIST labels)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Under Wine every process start costs the better part of a second: one ctest test per
    # program, each running all of its cases, with its output unbuffered.
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/unbuffered_output.cpp)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600)
    if(ARG_ENVIRONMENT)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
  else()
    # The labels reach the discovered tests through three list expansions (the discovery
    # function, its script and the generated test file); unescaped, a second label would be
    # taken as a property name. One level of escaping per expansion keeps the list whole.
    set(escaped_labels "${labels}")
    foreach(level RANGE 1 3)
      string(REPLACE "\\" "\\\\" escaped_labels "${escaped_labels}")
      string(REPLACE ";" "\\;" escaped_labels "${escaped_labels}")
    endforeach()
    # The common application data folder defaults to /var/lib; tests that do not choose their
    # own get one in the build tree, so no run leaves product folders behind in the system.
    set(environment ${ARG_ENVIRONMENT})
    if(NOT "${environment}" MATCHES "VEXA_COMMON_APPDATA=")
      list(PREPEND environment "VEXA_COMMON_APPDATA=${CMAKE_BINARY_DIR}/test-appdata")
    endif()
    set(environment_property ENVIRONMENT "${environment}")
    gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 120
      DISCOVERY_MODE PRE_TEST
      NO_PRETTY_VALUES  # the tests name their cases; a dump of each case's bytes adds nothing
      PROPERTIES LABELS "${escaped_labels}" TIMEOUT 300 ${environment_property})
  endif()
endfunction()

# vexa_test_labels(<source> <out-var>)
#
# The labels of a test program made from one source file: "unit", plus "concurrency" when a line
# of the file begins with "// labels:" and names it.
function(vexa_test_labels src out)
  set(labels unit)
  file(STRINGS ${src} concurrency_marker REGEX "^// labels:.*concurrency")
  if(concurrency_marker)
    list(APPEND labels concurrency)
  endif()
  set(${out} ${labels} PARENT_SCOPE)
endfunction()
