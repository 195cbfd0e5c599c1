# Shared build settings and helpers of the project.

set(ZARIX_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast)

# The programs' file version (four numbers), as the application reports it.
add_compile_definitions(ZARIX_FILE_VERSION="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
if(ZARIX_WERROR)
  list(APPEND ZARIX_WARNINGS -Werror)
endif()

# The sanitizer passes are built for their reports, not for a debugger:
# -Og compiles in about half the time of -O2 (and faster than -O1 under the
# instrumentation) while still optimising enough for the sanitizers' run
# time, line tables are enough for the symbolised stack traces, and full
# debug information would cost a third of the compile time.
# GCC's uninitialised-use warning misfires under the sanitizers'
# instrumentation (in libstdc++'s own std::function and std::regex); the
# normal build keeps it.
# Every test program links most of the product's static libraries, each
# with its debug information: uncompressed that made a build folder about
# 5 GB, most of it in tests/.  The linker compresses the debug sections of
# what it writes (gdb and the sanitizers' symbolisers read them as before).
add_link_options(LINKER:--compress-debug-sections=zlib)

# The normal build's own code carries line tables (-g1) rather than full
# debug information: debuggers, profiles and symbolised stack traces keep
# functions, files and lines, and an optimised unity group compiles in 40 %
# less time.
set(ZARIX_OWN_CODE_OPTIONS "")
if(ZARIX_SANITIZE STREQUAL "")
  set(ZARIX_OWN_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# Each function and object in a section of its own, and the linker drops
# those nothing uses: the programs link the product's static libraries whole,
# and the kernel maps a program's file in large pieces, so code a program
# never calls still took its share of the resident set of the desktop
# program, which sits in the tray all day.
if(ZARIX_SANITIZE STREQUAL "")
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(LINKER:--gc-sections)
endif()

if(NOT ZARIX_SANITIZE STREQUAL "")
  add_compile_options(-Og -g1)
  list(APPEND ZARIX_WARNINGS -Wno-maybe-uninitialized)
endif()
if(ZARIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZARIX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZARIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZARIX_SANITIZE must be empty, address or thread")
endif()

# Unity builds: most of a source file's compile time goes to the headers it
# includes (the standard library in C++20, GoogleTest, cairo, pango, GTK),
# not to its own code, so the sources of one target are compiled in groups
# of ZARIX_UNITY_BATCH files, one compile per group.  A source that does not
# compile beside the others of its target (a name of its own file scope
# that another file of the target uses too, a macro of its own) is named in
# cmake/UnitySkip.cmake and compiled on its own.  -DZARIX_UNITY_BUILD=OFF
# compiles every source on its own, as a check that each file includes what
# it uses.
option(ZARIX_UNITY_BUILD "Compile the sources of a target in groups" ON)
set(ZARIX_UNITY_BATCH 16)
include(${CMAKE_CURRENT_LIST_DIR}/UnitySkip.cmake)

# zarix_unity(<target> <sources>...)
# Turns the unity build on for a target of ours and keeps the sources named
# in ZARIX_UNITY_SKIP out of its groups.  Called from the folder that makes
# the target, where the sources' properties belong.
function(zarix_unity target)
  if(NOT ZARIX_UNITY_BUILD)
    return()
  endif()
  set(grouped 0)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    if(rel IN_LIST ZARIX_UNITY_SKIP)
      set_source_files_properties(${abs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    elseif(abs MATCHES "\\.(cpp|cc|cxx)$")
      math(EXPR grouped "${grouped} + 1")
    endif()
  endforeach()
  # A target with one source to group gains nothing and keeps its plain
  # compile (and its cache entries).  GCC takes a source included into a
  # group for a header and warns of its classes that hold or derive from a
  # type of the anonymous namespace (a test fixture of TEST_F, say), which is
  # right in a source of its own; the plain build (ZARIX_UNITY_BUILD=OFF)
  # still warns for real headers.
  if(grouped GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZARIX_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# zarix_library(NAME <target> [SHARED] SOURCES ... [LIBS ...])
# A library of our own code: warnings on, the repository root on the include
# path so that headers are included as "common/jsonobject.h".
function(zarix_library)
  cmake_parse_arguments(Z "SHARED" "NAME" "SOURCES;LIBS" ${ARGN})
  if(Z_SHARED)
    add_library(${Z_NAME} SHARED ${Z_SOURCES})
  else()
    add_library(${Z_NAME} STATIC ${Z_SOURCES})
  endif()
  target_compile_options(${Z_NAME} PRIVATE ${ZARIX_WARNINGS} ${ZARIX_OWN_CODE_OPTIONS})
  target_include_directories(${Z_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  zarix_unity(${Z_NAME} ${Z_SOURCES})
  if(Z_LIBS)
    target_link_libraries(${Z_NAME} PUBLIC ${Z_LIBS})
  endif()
endfunction()

# zarix_executable(NAME <target> SOURCES ... [LIBS ...])
function(zarix_executable)
  cmake_parse_arguments(Z "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${Z_NAME} ${Z_SOURCES})
  target_compile_options(${Z_NAME} PRIVATE ${ZARIX_WARNINGS} ${ZARIX_OWN_CODE_OPTIONS})
  target_include_directories(${Z_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  # A benchmark keeps the plain compile that its rows were measured with.
  if(NOT Z_NAME MATCHES "^bench_")
    zarix_unity(${Z_NAME} ${Z_SOURCES})
  endif()
  if(Z_LIBS)
    target_link_libraries(${Z_NAME} PRIVATE ${Z_LIBS})
  endif()
endfunction()

# Precompiled headers of the test code: every test source includes
# GoogleTest and much of the standard library, which took about 4.5 s of a
# test source's compile in the sanitizer passes, once per source.  One
# header is compiled once per build folder and flag set (the office tests of
# the address pass drop the vptr check, so they have their own) and the test
# programs and test objects reuse it.  It holds only headers that do not
# change with our code: a change to one of ours would rebuild every test.
# GCC takes a precompiled header only where it was made with the same code
# generation flags; CMake adds -Winvalid-pch, which with -Werror makes a
# mismatch a build error rather than a silent slow compile.  Off with the
# unity build, so that the plain build still checks that each source
# includes what it uses.
option(ZARIX_PRECOMPILED_HEADERS "Reuse precompiled GoogleTest and standard headers in the tests" ${ZARIX_UNITY_BUILD})
set(ZARIX_TEST_PCH_HEADERS
  <gtest/gtest.h> <json/json.h>
  <algorithm> <atomic> <chrono> <condition_variable> <cstdio> <cstdlib>
  <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <thread> <unordered_map> <vector>
  <fcntl.h> <signal.h> <sys/stat.h> <sys/wait.h> <unistd.h>)

# zarix_test_pch(<target> [OFFICE])
# Lets a test target reuse the precompiled test headers of its flag set,
# making the shared header's target on first use.
function(zarix_test_pch target)
  if(NOT ZARIX_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(Z "OFFICE" "" "" ${ARGN})
  set(pch zarix_test_pch)
  if(Z_OFFICE AND ZARIX_SANITIZE STREQUAL "address")
    set(pch zarix_test_pch_office)
  endif()
  if(NOT TARGET ${pch})
    set(src ${CMAKE_BINARY_DIR}/${pch}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Compiles the precompiled test headers.\n")
    add_library(${pch} OBJECT ${src})
    target_compile_options(${pch} PRIVATE ${ZARIX_WARNINGS} -Og -g1)
    if(Z_OFFICE AND ZARIX_SANITIZE STREQUAL "address")
      target_compile_options(${pch} PRIVATE -fno-sanitize=vptr)
    endif()
    target_link_libraries(${pch} PRIVATE PkgConfig::JSONCPP GTest::gtest Threads::Threads)
    target_precompile_headers(${pch} PRIVATE ${ZARIX_TEST_PCH_HEADERS})
    zarix_test_pch_flags(${pch})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${pch})
  zarix_test_pch_flags(${target})
  # The header's text, where the compiler reads it rather than its compiled
  # form (a preprocessor run), needs the include folders of what it names.
  target_include_directories(${target} SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::JSONCPP,INTERFACE_INCLUDE_DIRECTORIES>)
endfunction()

# The flags that a precompiled test header and its users share: the test
# programs' position-independent code (-fPIE), which the objects of a
# library would otherwise be given as -fPIC; the macros that the header's
# text reads and that some of the users had from their libraries only
# (-pthread's _REENTRANT from the toolkit's packages, GoogleTest's
# GTEST_HAS_PTHREAD); and -fpch-preprocess, with which a preprocessor run
# (ccache's) names the compiled header rather than expanding it, so that
# ccache hashes the compiled header itself.
function(zarix_test_pch_flags target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIE)
  endif()
  target_compile_options(${target} PRIVATE -pthread $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  target_compile_definitions(${target} PRIVATE GTEST_HAS_PTHREAD=1)
endfunction()

# zarix_test_objects(NAME <target> SOURCES ... [LIBS ...] [OFFICE])
# A support source that several test programs share, compiled once per build
# folder with the test programs' flags (OFFICE: with those of the office
# tests).  An object library: its objects go into every program that links
# it, so that the sanitizer hooks some of them define (__lsan_default_*,
# __asan_default_options) are kept, where a static library would leave them
# out as unreferenced.
function(zarix_test_objects)
  cmake_parse_arguments(Z "OFFICE" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${Z_NAME} OBJECT ${Z_SOURCES})
  target_compile_options(${Z_NAME} PRIVATE ${ZARIX_WARNINGS} -Og -g1)
  if(Z_OFFICE AND ZARIX_SANITIZE STREQUAL "address")
    target_compile_options(${Z_NAME} PRIVATE -fno-sanitize=vptr)
    zarix_test_pch(${Z_NAME} OFFICE)
  else()
    zarix_test_pch(${Z_NAME})
  endif()
  target_include_directories(${Z_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  if(Z_LIBS)
    target_link_libraries(${Z_NAME} PUBLIC ${Z_LIBS})
  endif()
endfunction()

# The labels whose tests the address pass (ASan + UBSan) builds and runs:
# everything but the drawing tests (gui, xvfb), whose time goes to cairo,
# pango and fontconfig rather than to our code.
set(ZARIX_ASAN_LABELS unit cloud cups office)

# zarix_test(NAME <target> LABEL <unit|cloud|cups|office|gui|xvfb> [TSAN]
#            SOURCES ... [LIBS ...] [TIMEOUT seconds])
# One GoogleTest executable registered with CTest under its label.  In the
# sanitizer builds only the tests that run there are created: the labels of
# ZARIX_ASAN_LABELS for the address pass, tests marked TSAN for the thread
# pass.
function(zarix_test)
  cmake_parse_arguments(Z "TSAN" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(ZARIX_SANITIZE STREQUAL "address" AND NOT Z_LABEL IN_LIST ZARIX_ASAN_LABELS)
    return()
  endif()
  if(ZARIX_SANITIZE STREQUAL "thread" AND NOT Z_TSAN)
    return()
  endif()
  add_executable(${Z_NAME} ${Z_SOURCES})
  # Test code is compiled for a short build rather than speed: -Og with line
  # tables takes a third of the time of -O2 -g for a GoogleTest source, and
  # the code under test keeps its own flags in its libraries.
  target_compile_options(${Z_NAME} PRIVATE ${ZARIX_WARNINGS} -Og -g1)
  zarix_unity(${Z_NAME} ${Z_SOURCES})
  if(ZARIX_SANITIZE STREQUAL "address" AND Z_LABEL STREQUAL "office")
    # LibreOffice's UNO bridge, loaded into these tests, makes type
    # information at run time that the vptr check cannot match.
    target_compile_options(${Z_NAME} PRIVATE -fno-sanitize=vptr)
    zarix_test_pch(${Z_NAME} OFFICE)
  else()
    zarix_test_pch(${Z_NAME})
  endif()
  target_include_directories(${Z_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${Z_NAME} PRIVATE ${Z_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${Z_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(Z_LABEL STREQUAL "xvfb")
    # Each test executable gets a private X server of its own.
    add_test(NAME ${Z_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-xvfb $<TARGET_FILE:${Z_NAME}>)
  else()
    add_test(NAME ${Z_NAME} COMMAND ${Z_NAME})
  endif()
  set(labels ${Z_LABEL})
  if(Z_TSAN)
    list(APPEND labels tsan)
  endif()
  set_tests_properties(${Z_NAME} PROPERTIES LABELS "${labels}"
    ENVIRONMENT "ZARIX_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZARIX_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(Z_TIMEOUT)
    set_tests_properties(${Z_NAME} PROPERTIES TIMEOUT ${Z_TIMEOUT})
  else()
    set_tests_properties(${Z_NAME} PROPERTIES TIMEOUT 600)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZARIX_TEST_TARGETS ${Z_NAME})
endfunction()
