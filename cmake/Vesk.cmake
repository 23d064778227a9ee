# Shared build settings and helpers for every library of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers stay cacheable when ccache may ignore their defines and time macros.
  set(vesk_ccache "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER "${vesk_ccache}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${vesk_ccache}")
endif()

# Libraries and fuzz replay targets precompile the standard library's and fmt's headers that
# most sources read (a unit spends a second or more parsing them); test binaries precompile the
# test framework's headers (and any heavy headers their library names), which most of their
# build time goes to.
option(VESK_PCH "Precompile the headers every library, test and fuzz replay unit includes" ON)

# GCC collects its garbage from 512 MB of heap on instead of 128: a unit of tests or pieces
# takes a twentieth less processor time, and those that grow past it (the largest, near 3 GB)
# need no more memory than before.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:--param=ggc-min-heapsize=524288>)

# The standard and fmt headers the libraries' and fuzz targets' precompiled header holds.
set(VESK_STD_PCH <algorithm> <array> <atomic> <bit> <charconv> <chrono> <cmath> <concepts>
    <condition_variable> <coroutine> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
    <exception> <expected> <filesystem> <functional> <iterator> <limits> <map> <memory> <mutex>
    <optional> <set> <span> <string> <string_view> <system_error> <thread> <tuple>
    <type_traits> <unordered_map> <unordered_set> <utility> <variant> <vector> <fmt/format.h>)

# vesk_share_pch(<target> <header>...): precompiles the headers (in <> form) for the target. A
# precompiled header is only used by compilations of the same kind (position-independent code
# for a library, an executable's for a program) and definitions, so every target gets fmt's
# definitions and -pthread's, and targets of one kind naming the same headers share one copy
# (each is a hundred megabytes or more): the first of them builds it.
function(vesk_share_pch target)
  target_link_libraries(${target} PRIVATE fmt::fmt)
  target_compile_options(${target} PRIVATE -pthread)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind executable)
  else()
    set(kind library)
  endif()
  string(MD5 key "${kind};${ARGN}")
  get_property(owner GLOBAL PROPERTY vesk_pch_${key})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
    set_property(GLOBAL PROPERTY vesk_pch_${key} ${target})
  endif()
endfunction()

# Static libraries are thin archives: they name the object files instead of copying them, which
# halves what a build leaves on disk.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# The linker: mold where it is installed (scripts/setup installs it; it links a test binary in a
# fraction of the default linker's time), else the compiler's default. VESK_LINKER names another
# one for -fuse-ld= (bfd, gold, lld, mold), or "default" for the compiler's own choice.
set(VESK_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold when it works, else the default)")
if(VESK_LINKER STREQUAL "")
  find_program(VESK_MOLD_PROGRAM mold)
  if(VESK_MOLD_PROGRAM)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=mold" VESK_MOLD_LINKS)
    if(VESK_MOLD_LINKS)
      add_link_options(-fuse-ld=mold)
    endif()
  endif()
elseif(NOT VESK_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${VESK_LINKER})
endif()

# Unity builds (CMAKE_UNITY_BUILD, set by the check preset): each library and test binary is
# compiled as a few units that each include up to CMAKE_UNITY_BUILD_BATCH_SIZE of its sources,
# so that headers are read and their templates instantiated once per unit instead of once per
# file. Sources that cannot share a unit with others are listed, each with the reason, in
# cmake/unity_exclusions.cmake; vesk_unity_exclusions() (called at the end of the root
# CMakeLists.txt) compiles them on their own.
function(vesk_unity_exclusions)
  include(${PROJECT_SOURCE_DIR}/cmake/unity_exclusions.cmake)
  list(TRANSFORM VESK_UNITY_EXCLUDED PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE files)
  # Source properties belong to a directory: set them in every directory of the build.
  set(dirs ${PROJECT_SOURCE_DIR})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${children})
    list(APPEND pending ${children})
  endwhile()
  if(files)
    set_source_files_properties(${files} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

add_library(vesk_warnings INTERFACE)
target_compile_options(vesk_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

if(VESK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VESK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VESK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VESK_SANITIZE must be empty, address or thread")
endif()

# Per-test time limits. The sanitizers slow a test down several times (the slowest package tests
# take close to two minutes alone under the address sanitizer, more beside seven others), so
# their builds allow four times as long.
if(VESK_SANITIZE STREQUAL "")
  set(VESK_TEST_TIMEOUT_SCALE 1)
else()
  set(VESK_TEST_TIMEOUT_SCALE 4)
endif()
math(EXPR VESK_TEST_TIMEOUT "120 * ${VESK_TEST_TIMEOUT_SCALE}")

if(VESK_BUILD_FUZZ)
  # Every library is instrumented for coverage and the sanitizers, so that libFuzzer sees the code
  # under test and not only the fuzz target's own file; the targets link the fuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vesk_library(<target> [SOURCES ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Declares the library of the current folder: headers in include/, sources in src/.
function(vesk_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE vesk_warnings ${ARG_PRIVATE_DEPS})
    if(VESK_PCH)
      vesk_share_pch(${target} ${VESK_STD_PCH})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# The headers that test binaries built on the element tree and the recording back end precompile
# (PCH ${VESK_TREE_TEST_PCH}): parsing them costs several seconds in each unit that includes them,
# and naming them alike makes all those binaries share one precompiled copy.
set(VESK_TREE_TEST_PCH <vesk_core/tree/tree.hpp> <vesk_testing/recording_toolkit.hpp>)

# What every test binary's precompiled header holds before the headers its library names.
set(VESK_TEST_PCH <gtest/gtest.h> <gmock/gmock.h>)

# vesk_tests(<library target> SOURCES ... [DEPS ...] [LABELS ...] [PCH <header>...]
#            [TIMEOUT <seconds>])
# One GoogleTest binary per library, each test registered with CTest and labelled with the
# library's name (plus any extra labels, such as "integration"). TIMEOUT gives a binary whose tests
# are long by nature (fifty window switches over thousands of rows) a limit of its own instead of
# the usual two minutes (scaled like it under the sanitizers). PCH names headers, in <> form,
# to precompile along with the test framework's (binaries naming the same headers share one copy);
# binaries without them all reuse one precompiled test-framework header (vesk_test_pch), as each
# copy is over a hundred megabytes. The binaries share one main function
# (testing/main/test_main.cpp) that gives every test process a private home, XDG and temporary
# folder, so tests running at once in other processes never see each other's files.
function(vesk_tests library)
  if(NOT VESK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS;PCH" ${ARGN})
  set(name ${library}_tests)
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${library} ${ARG_DEPS} vesk_warnings GTest::gtest GTest::gmock vesk_test_main)
  # What the shared precompiled header was built with: a header is only used by a compilation
  # with the same definitions, and some libraries bring -pthread (_REENTRANT) or fmt's.
  target_link_libraries(${name} PRIVATE fmt::fmt)
  target_compile_options(${name} PRIVATE -pthread)
  if(VESK_PCH)
    # Binaries that name the same headers share one precompiled header (each copy costs as much
    # to build as a unit of tests); those naming none share vesk_test_pch's.
    vesk_share_pch(${name} ${VESK_TEST_PCH} ${ARG_PCH})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${VESK_TEST_TIMEOUT})
  # Discovery flattens a list of labels given with PROPERTIES (only the first would stay), so the
  # labels are set by a script of our own that CTest runs after the discovered tests are added.
  set(labels ${library} ${ARG_LABELS})
  # Tests that start servers or programs ("integration") are the longest: a higher COST makes a
  # parallel run without timing history (a clean clone) start them first, so that none is left
  # running alone at the end.
  set(cost "")
  if("integration" IN_LIST ARG_LABELS)
    set(cost " COST 10")
  endif()
  if(ARG_TIMEOUT)
    math(EXPR timeout "${ARG_TIMEOUT} * ${VESK_TEST_TIMEOUT_SCALE}")
    string(APPEND cost " TIMEOUT ${timeout}")
  endif()
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"${cost})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()

# vesk_element_ids(<target> PACKAGE <name> VERSION <version> SOURCES <files>...)
# For a library that declares element ids (VESK_DECLARE_ELEMENT_ID): gives its sources the package
# name and version of their declarations, and makes every binary that links the library keep the
# declaring SOURCES, even when nothing refers to them, so the id catalogue is complete. Each listed
# source defines an anchor symbol (through vesk_core/element_id.hpp) that consumers' links require.
function(vesk_element_ids target)
  cmake_parse_arguments(ARG "" "PACKAGE;VERSION" "SOURCES" ${ARGN})
  if(NOT ARG_PACKAGE OR NOT ARG_VERSION OR NOT ARG_SOURCES)
    message(FATAL_ERROR "vesk_element_ids(${target}) needs PACKAGE, VERSION and SOURCES")
  endif()
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  target_compile_definitions(${target} PRIVATE
    "VESK_ELEMENT_ID_PACKAGE=\"${ARG_PACKAGE}\"" "VESK_ELEMENT_ID_VERSION=\"${ARG_VERSION}\"")
  set(index 0)
  foreach(source IN LISTS ARG_SOURCES)
    string(MAKE_C_IDENTIFIER "vesk_element_ids_${target}_${index}" anchor)
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY
      COMPILE_DEFINITIONS "VESK_ELEMENT_ID_ANCHOR=${anchor}")
    target_link_options(${target} INTERFACE "LINKER:--undefined=${anchor}")
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# vesk_conformance_cases(<target> SOURCES <files>...)
# For a library that defines conformance cases (VESK_TEST): makes every binary that links the
# library keep the defining SOURCES, even when nothing refers to them, so their cases register.
# Each listed source defines an anchor symbol (through vesk_core/conformance/registry.hpp) that
# consumers' links require.
function(vesk_conformance_cases target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "vesk_conformance_cases(${target}) needs SOURCES")
  endif()
  target_sources(${target} PRIVATE ${ARG_SOURCES})
  set(index 0)
  foreach(source IN LISTS ARG_SOURCES)
    string(MAKE_C_IDENTIFIER "vesk_conformance_cases_${target}_${index}" anchor)
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY
      COMPILE_DEFINITIONS "VESK_CONFORMANCE_ANCHOR=${anchor}")
    target_link_options(${target} INTERFACE "LINKER:--undefined=${anchor}")
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()
