# Reads the test lists that gtest_discover_tests wrote into the build and checks every name: no
# name carries the bytes of a parameter (they change from run to run, so such a test cannot be
# selected by name), and every case of a parameterised test has a name, not only a number.
#   cmake -DBUILD_DIR=<build folder> -P StableTestNames.cmake

file(GLOB_RECURSE lists "${BUILD_DIR}/tests/*_tests.cmake")
if(NOT lists)
  message(FATAL_ERROR "No test lists found below ${BUILD_DIR}/tests")
endif()
set(bad "")
set(count 0)
foreach(list IN LISTS lists)
  file(STRINGS "${list}" lines REGEX "^add_test\\(")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^add_test\\(\\[=+\\[(.*)\\]=+\\] ")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "\\]=+\\] .*" "" name "${name}")
    math(EXPR count "${count} + 1")
    if(name MATCHES "byte object" OR name MATCHES "GetParam\\(\\)" OR name MATCHES "^[^.]*/.*\\..*/[0-9]+$")
      string(APPEND bad "\n  ${name}")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Tests without a stable name of their own:${bad}")
endif()
message(STATUS "${count} tests, each with a stable name")
