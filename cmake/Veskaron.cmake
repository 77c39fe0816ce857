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
  set_property(GLOBAL APPEND PROPERTY VSK_PCH_LIBRARIES ${target})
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

# The flags a test program's own sources compile with beyond the libraries' (the owners of the
# test programs' precompiled headers take the same). The sanitizer trees look at memory and
# threads: a test whose check is statistics over many runs of arithmetic that is the same in every
# build leaves those runs to the default tree (VSK_SANITIZED_BUILD). In the AddressSanitizer tree
# the tests' own code compiles unoptimised and without the fuzz programs' coverage: clang's -O1
# on instrumented test code took twice the time of the whole default tree's tests, while the
# libraries they drive keep -O1, the sanitizers and the coverage.
function(vsk_test_flags target)
  target_compile_definitions(${target} PRIVATE
    VSK_BIN_DIR="${VSK_BIN_DIR}"
    VSK_PLUGIN_DIR="${VSK_PLUGIN_DIR}"
    VSK_TEST_BIN_DIR="${VSK_TEST_BIN_DIR}"
    VSK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(VSK_SANITIZE)
    target_compile_definitions(${target} PRIVATE VSK_SANITIZED_BUILD=1)
  endif()
  if(VSK_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -O0)
    if(VSK_FUZZ)
      target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
  endif()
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
  vsk_test_flags(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VSK_PCH_TESTS ${target})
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
  # `make run` left, settings) never reaches a test, and no test writes there. A test waits on its
  # conditions with caps of minutes; the time-out only ends one that hangs, and leaves the whole
  # runs on the simulated instrument room under the thread sanitizer on a loaded machine.
  # Every test has its home there too (nothing it stores by default, an export of a live view
  # for instance, reaches the user's documents). One list entry per variable: the discovery
  # hands the list on twice, so its separators are escaped for both.
  set(home "${CMAKE_BINARY_DIR}/test-home")
  file(MAKE_DIRECTORY "${home}")
  set(env_changes "XDG_DATA_HOME=set:${home}/share" "HOME=set:${home}")
  string(REPLACE ";" "\\\\\\\\\\\\\\;" env_changes "${env_changes}")
  #
  # Under the thread sanitizer, a program that a test starts (the whole program on the simulated
  # instrument) now and then cannot run at all: the sanitizer's runtime of this compiler asks the
  # kernel for a shadow of an impossible size ("ThreadSanitizer failed to allocate 0x1f...
  # bytes at address 100400001000") and ends the program, on some address layouts only. The test
  # could not run then, so it counts as skipped, not failed; it runs in the other trees as well.
  set(skip "")
  if(VSK_SANITIZE STREQUAL "thread")
    # (This replaces the skip expression of the discovery, so it keeps GoogleTest's own.)
    set(skip SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]|ThreadSanitizer failed to allocate")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "${env_changes}"
               TIMEOUT 1500
               ${skip})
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
  set_property(GLOBAL APPEND PROPERTY VSK_BENCHMARK_PROGRAMS ${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VSK_WARNINGS})
  target_compile_definitions(${target} PRIVATE VSK_BIN_DIR="${VSK_BIN_DIR}" VSK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()

# Precompiled headers: the standard library, Qt and GoogleTest headers that most files include,
# parsed once per kind of target instead of once per file. A library or test program gets the
# Qt headers only of the Qt modules it compiles against (Core, Gui, Widgets), so no file
# sees Qt's keywords (signals, slots, emit, forever) unless its target uses Qt anyway; a file
# that must not see them says so with SKIP_PRECOMPILE_HEADERS. The headers hold no macro that
# a file of ours defines or tests, and each is force-included before everything else, as if it
# were the first line. Files with compile options or definitions of their own (vectorised pixel
# loops, floating-point contraction) keep their own parse: a precompiled header is built with
# the target's flags only. The shared libraries of vsk_add_c_library (hidden visibility) and the
# plain executables (tools, fuzz programs) have none.
#
# One precompiled header serves every target of a kind (library or test program, and the Qt
# modules it sees): it is built by a target of its own, vsk_pch_<kind>, from an empty source
# with the flags, include folders and definitions that all targets of the kind share, and the
# others take it through REUSE_FROM. A definition a target adds (VSK_TEST_WIDGETS, QT_SVG_LIB,
# Qt Test's QT_TESTCASE_BUILDDIR, which differs per target) touches no precompiled header: GCC
# would then ignore the header and parse the file as it stands (CMake's -Winvalid-pch says so),
# clang stops with an error. That is why <QTest>, which reads QT_TESTCASE_BUILDDIR, is not in.
#
# GCC's precompiled headers differ from build to build, so ccache cannot share the objects that
# use them between build trees (the developers' worktrees share one cache): they are off unless
# asked for (make PRECOMPILE_HEADERS=ON). CI, which starts cold, asks for them in every tree.
option(VSK_PRECOMPILE_HEADERS "Precompiled headers for the libraries and test programs" OFF)

set(VSK_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <filesystem>
  <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <sstream> <string>
  <string_view> <thread> <utility> <vector>)
set(VSK_PCH_QT_CORE <QObject> <QString> <QStringList> <QList> <QVariant> <QTimer> <QPointer> <QCoreApplication>)
set(VSK_PCH_QT_GUI <QColor> <QFont> <QFontMetrics> <QImage> <QPainter> <QMouseEvent>)
set(VSK_PCH_QT_WIDGETS
  <QApplication> <QWidget> <QBoxLayout> <QCheckBox> <QComboBox> <QDialog> <QLabel> <QLineEdit>
  <QMenu> <QMessageBox> <QPushButton>)
set(VSK_PCH_GTEST <gtest/gtest.h>)

# The targets whose usage requirements (include folders, definitions) reach <target>: what it
# links, and through each of those what they pass on (not what they link privately).
function(vsk_usage_closure target out_var)
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo)
  endif()
  set(seen)
  while(todo)
    list(POP_FRONT todo item)
    # A library linked whole ($<LINK_LIBRARY:WHOLE_ARCHIVE,lib>) passes on what that library does.
    if(item MATCHES "^\\$<LINK_LIBRARY:[^,>]+,(.+)>$")
      string(REPLACE "," ";" linked "${CMAKE_MATCH_1}")
      list(APPEND todo ${linked})
      continue()
    endif()
    if(item MATCHES "^\\$<" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
    if(passed)
      list(APPEND todo ${passed})
    endif()
  endwhile()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

# The kind of <target> for its precompiled header: lib or test, the Qt modules it sees, and
# whether a library it uses defines _REENTRANT (SDL2 does), which the C library's headers read.
function(vsk_pch_kind target base out_var)
  vsk_usage_closure(${target} used)
  set(kind ${base})
  set(qt)
  foreach(module Core Gui Widgets)
    get_target_property(real Qt6::${module} ALIASED_TARGET)
    if(NOT real)
      set(real Qt6::${module})
    endif()
    if(real IN_LIST used)
      string(TOLOWER ${module} qt)
    endif()
  endforeach()
  if(qt)
    string(APPEND kind _${qt})
  endif()
  foreach(item IN LISTS used)
    get_target_property(options ${item} INTERFACE_COMPILE_OPTIONS)
    if("-D_REENTRANT" IN_LIST options)
      string(APPEND kind _reentrant)
      break()
    endif()
  endforeach()
  set(${out_var} ${kind} PARENT_SCOPE)
endfunction()

# The targets to compile against and the headers of a kind (lib_gui, test_widgets_reentrant ...).
function(vsk_pch_contents kind libs_var headers_var)
  set(libs)
  set(headers ${VSK_PCH_STD})
  if(kind MATCHES "_(core|gui|widgets)")
    list(APPEND libs Qt6::Core)
    list(APPEND headers ${VSK_PCH_QT_CORE})
  endif()
  if(kind MATCHES "_(gui|widgets)")
    list(APPEND libs Qt6::Gui)
    list(APPEND headers ${VSK_PCH_QT_GUI})
  endif()
  if(kind MATCHES "_widgets")
    list(APPEND libs Qt6::Widgets)
    list(APPEND headers ${VSK_PCH_QT_WIDGETS})
  endif()
  if(kind MATCHES "^test")
    list(APPEND headers ${VSK_PCH_GTEST})
  endif()
  set(${libs_var} ${libs} PARENT_SCOPE)
  set(${headers_var} ${headers} PARENT_SCOPE)
endfunction()

# The target that builds the precompiled header of <kind>: flags, include folders and
# definitions as vsk_add_library and vsk_add_test give them.
function(vsk_pch_owner kind)
  set(owner vsk_pch_${kind})
  vsk_pch_contents(${kind} libs headers)
  set(source ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header of the ${kind} targets.\n")
  if(kind MATCHES "^test")
    add_executable(${owner} EXCLUDE_FROM_ALL ${source})
    set_target_properties(${owner} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
    vsk_test_flags(${owner})
    list(APPEND libs GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  else()
    add_library(${owner} STATIC EXCLUDE_FROM_ALL ${source})
  endif()
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
  target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${owner} PRIVATE ${VSK_WARNINGS})
  if(kind MATCHES "_reentrant$")
    target_compile_options(${owner} PRIVATE -D_REENTRANT)
  endif()
  target_link_libraries(${owner} PRIVATE ${libs})
  target_precompile_headers(${owner} PRIVATE ${headers})
endfunction()

# Gives every library and test program its kind's precompiled header (called once, after all
# folders have declared their targets).
function(vsk_apply_precompiled_headers)
  if(NOT VSK_PRECOMPILE_HEADERS)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY VSK_PCH_LIBRARIES)
  get_property(tests GLOBAL PROPERTY VSK_PCH_TESTS)
  set(owners)
  foreach(target IN LISTS libraries tests)
    # A target with hidden visibility compiles with other flags than its kind's header was built
    # with (clang refuses the header then): it keeps its own parse.
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(visibility)
      continue()
    endif()
    if(target IN_LIST tests)
      vsk_pch_kind(${target} test kind)
    else()
      vsk_pch_kind(${target} lib kind)
    endif()
    if(NOT kind IN_LIST owners)
      vsk_pch_owner(${kind})
      list(APPEND owners ${kind})
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      foreach(property COMPILE_OPTIONS COMPILE_FLAGS COMPILE_DEFINITIONS)
        get_source_file_property(own ${source} TARGET_DIRECTORY ${target} ${property})
        if(own)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endforeach()
    target_precompile_headers(${target} REUSE_FROM vsk_pch_${kind})
  endforeach()
endfunction()
