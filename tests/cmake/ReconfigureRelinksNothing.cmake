# Builds one of the system's shared libraries (vsk_add_c_library) in a project of its own,
# configures it again without any change and asks Ninja what it would do: nothing, or the
# configure rewrote a file that the link depends on.
#   cmake -DVSK_SOURCE_DIR=<repository> -DCXX_COMPILER=<compiler> -P ReconfigureRelinksNothing.cmake

if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(temp "$ENV{TMPDIR}")
else()
  set(temp /tmp)
endif()
string(RANDOM LENGTH 12 tag)
set(dir "${temp}/vsk-reconfigure-${tag}")
file(MAKE_DIRECTORY "${dir}/src")
file(WRITE "${dir}/src/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(Probe LANGUAGES CXX)
include(${VSK_SOURCE_DIR}/cmake/Veskaron.cmake)
vsk_add_c_library(probe OUTPUT Probe EXPORTS Probe_* SOURCES probe.cpp)
")
file(WRITE "${dir}/src/probe.cpp" "extern \"C\" int Probe_Answer() { return 42; }\n")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${dir}")
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(configure ${CMAKE_COMMAND} -S "${dir}/src" -B "${dir}/build" -G Ninja "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
run("The first configure" ${configure})
run("The build" ${CMAKE_COMMAND} --build "${dir}/build")
run("The second configure" ${configure})
run("The dry run" ${CMAKE_COMMAND} --build "${dir}/build" -- -n -d explain)
file(REMOVE_RECURSE "${dir}")
if(NOT output MATCHES "no work to do")
  message(FATAL_ERROR "After a configure without changes the build would do work:\n${output}")
endif()
message(STATUS "A second configure leaves the build with no work to do")
