# Helpers shared by every folder of the build.

set(VSK_WARNINGS -Wall -Wextra)

# VSK_SANITIZE: "address" (AddressSanitizer with UBSan) or "thread" (ThreadSanitizer).
if(VSK_SANITIZE STREQUAL "address" OR VSK_SANITIZE STREQUAL "ON")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VSK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VSK_SANITIZE)
  message(FATAL_ERROR "VSK_SANITIZE: unknown sanitizer '${VSK_SANITIZE}' (address or thread)")
endif()

# The fuzz build: every library with AddressSanitizer, UBSan and libFuzzer's coverage, for the
# fuzz programs of fuzz/ (which alone are built there).
if(VSK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VSK_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A shared library may leave no symbol undefined, except under clang's sanitizers: their
# runtime is linked into executables only, which lend its symbols to the libraries they load.
set(VSK_NO_UNDEFINED -Wl,--no-undefined)
if((VSK_SANITIZE OR VSK_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(VSK_NO_UNDEFINED "")
endif()

# vsk_add_library(<target> [STATIC|SHARED] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of the main program: headless logic, included as <folder/Header.h> from the source root.
function(vsk_add_library target)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_SHARED)
    add_library(${target} SHARED ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VSK_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# vsk_add_c_library(<target> OUTPUT <file name without suffix> [PLUGIN] EXPORTS <pattern>... SOURCES ... [LIBS ...])
# One of the system's shared libraries: file named exactly as the loader expects ("ZVLib64.so",
# no "lib" prefix). Only the symbols matching the EXPORTS patterns ("ZV_*") leave the library:
# nothing of the static libraries linked into it, and no C++ symbol that would keep it loaded
# after dlclose or meet another library's symbols.
function(vsk_add_c_library target)
  cmake_parse_arguments(ARG "PLUGIN" "OUTPUT" "SOURCES;LIBS;EXPORTS" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "vsk_add_c_library(${target}): EXPORTS is required")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT}
    SUFFIX ".so"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_PLUGIN)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VSK_PLUGIN_DIR})
  endif()
  list(JOIN ARG_EXPORTS "; " patterns)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  # Written only when its text changes: the link depends on the file, so a rewrite on every
  # configure would relink the library every time.
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global: ${patterns};\n  local: *;\n};\n" @ONLY)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VSK_WARNINGS})
  target_link_options(${target} PRIVATE ${VSK_NO_UNDEFINED} -Wl,--exclude-libs,ALL -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()

# vsk_add_executable(<target> SOURCES ... [LIBS ...])
function(vsk_add_executable target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VSK_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
endfunction()

# vsk_add_test(<target> SOURCES ... [LIBS ...] [DEPENDS ...] [BLIND_SANITIZERS thread])
# One GoogleTest executable per folder, registered with CTest. The tests find the built
# libraries through VSK_BIN_DIR and write only below a temporary folder. BLIND_SANITIZERS names
# the sanitizer builds that can see nothing in the program (ThreadSanitizer in a program whose
# code runs on one thread only): there the program is neither built nor run.
function(vsk_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS;BLIND_SANITIZERS" ${ARGN})
  set(blind FALSE)
  if(VSK_SANITIZE AND VSK_SANITIZE IN_LIST ARG_BLIND_SANITIZERS)
    set(blind TRUE)
  endif()
  if(blind)
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${target} ${ARG_SOURCES})
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VSK_TEST_BIN_DIR})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VSK_WARNINGS})
  target_compile_definitions(${target} PRIVATE
    VSK_BIN_DIR="${VSK_BIN_DIR}"
    VSK_PLUGIN_DIR="${VSK_PLUGIN_DIR}"
    VSK_TEST_BIN_DIR="${VSK_TEST_BIN_DIR}"
    VSK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
  if(blind)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY VSK_TEST_PROGRAMS ${target})
  # The CTest names are the GoogleTest names (parameterised cases by their name generator's
  # names), never a parameter's printed bytes. The common data folder of the tests lies in the
  # build tree: what the program keeps in the user's own (the last instrument state that
  # `make run` left, settings) never reaches a test, and no test writes there.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "XDG_DATA_HOME=set:${CMAKE_BINARY_DIR}/test-home/share"
               TIMEOUT 300)
endfunction()

# vsk_add_benchmark(<target> SOURCES ... [LIBS ...] [DEPENDS ...] [APP GUI|WIDGETS])
# Every benchmark program runs through the main of bench/BenchMain.cpp; APP gives it a
# QGuiApplication (GUI) or a QApplication (WIDGETS) on the offscreen platform, none without.
function(vsk_add_benchmark target)
  cmake_parse_arguments(ARG "" "APP" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(NOT ARG_APP)
    target_link_libraries(${target} PRIVATE vsk_bench_main)
  elseif(ARG_APP STREQUAL "GUI")
    target_link_libraries(${target} PRIVATE vsk_bench_main_gui)
  elseif(ARG_APP STREQUAL "WIDGETS")
    target_link_libraries(${target} PRIVATE vsk_bench_main_widgets)
  else()
    message(FATAL_ERROR "vsk_add_benchmark(${target}): APP is GUI or WIDGETS, not ${ARG_APP}")
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VSK_WARNINGS})
  target_compile_definitions(${target} PRIVATE VSK_BIN_DIR="${VSK_BIN_DIR}" VSK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()
