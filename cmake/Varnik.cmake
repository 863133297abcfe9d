# Helpers that every folder uses to declare its deliverables and tests, so a
# new folder needs a few lines and all targets share one set of flags.

set(VARNIK_WARNINGS -Wall -Wextra)
set(VARNIK_TEST_SANDBOX_SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_support/sandbox.cpp)

# Adds every immediate subfolder that has a CMakeLists.txt, so parallel work on
# sibling folders never edits one shared list.
macro(varnik_add_subdirectories)
  file(GLOB _varnik_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _varnik_children)
  foreach(_child ${_varnik_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

function(_varnik_common target)
  target_compile_options(${target} PRIVATE ${VARNIK_WARNINGS})
  if(VARNIK_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# varnik_library(NAME [SHARED|STATIC|OBJECT] SOURCES ... [INCLUDE dir...]
#                [LINK lib...] [PRIVATE_LINK lib...] [DEFINES d...])
# A shared deliverable also gets NAME_objects, an object library with the same
# sources, so tests can reach functions the shared library keeps hidden.
function(varnik_library name)
  cmake_parse_arguments(A "SHARED;STATIC;OBJECT" "" "SOURCES;INCLUDE;LINK;PRIVATE_LINK;DEFINES" ${ARGN})
  if(A_STATIC)
    add_library(${name} STATIC ${A_SOURCES})
    set(targets ${name})
  elseif(A_OBJECT)
    add_library(${name} OBJECT ${A_SOURCES})
    set(targets ${name})
  else()
    add_library(${name}_objects OBJECT ${A_SOURCES})
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
    set(targets ${name}_objects ${name})
  endif()
  foreach(t ${targets})
    _varnik_common(${t})
    if(A_INCLUDE)
      target_include_directories(${t} PUBLIC ${A_INCLUDE})
    endif()
    if(A_LINK)
      target_link_libraries(${t} PUBLIC ${A_LINK})
    endif()
    if(A_PRIVATE_LINK)
      target_link_libraries(${t} PRIVATE ${A_PRIVATE_LINK})
    endif()
    target_compile_definitions(${t} PRIVATE VARNIK_BUILDING_${name}=1 ${A_DEFINES})
  endforeach()
endfunction()

# varnik_program(NAME OUTPUT file SOURCES ... [LINK lib...])
function(varnik_program name)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES;LINK;INCLUDE" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _varnik_common(${name})
  if(A_OUTPUT)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT})
  endif()
  if(A_INCLUDE)
    target_include_directories(${name} PRIVATE ${A_INCLUDE})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LINK})
endfunction()

# varnik_test(NAME SOURCES ... [LINK lib...] [LABELS unit|process|gui|e2e|slow ...]
#             [ENVIRONMENT VAR=value ...])
# One GoogleTest binary; its cases are listed when ctest runs, so they run in
# parallel and each carries the labels. Every test gets its own runtime and
# configuration directories, so tests never touch the user's.
function(varnik_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LINK;LABELS;ENVIRONMENT;INCLUDE" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${VARNIK_TEST_SANDBOX_SOURCE})
  _varnik_common(${name})
  if(A_INCLUDE)
    target_include_directories(${name} PRIVATE ${A_INCLUDE})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # The discovered tests' properties are written out flattened, so a list
  # value (several labels, several variables) would fall apart: the labels go
  # in as one comma-joined label (ctest -L matches it as a regex), and the
  # environment is set by starting each case through env(1).
  set(env VARNIK_BIN=${CMAKE_BINARY_DIR}/bin VARNIK_LIB=${CMAKE_BINARY_DIR}/lib
      VARNIK_SOURCE=${CMAKE_SOURCE_DIR} VARNIK_NONINTERACTIVE=1 ${A_ENVIRONMENT})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env}")
  list(JOIN A_LABELS "," label)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${label}" TIMEOUT ${A_TIMEOUT})
endfunction()

# varnik_script_test(NAME COMMAND ... [LABELS ...] [ENVIRONMENT ...])
# A test that runs a script against an outside tool (python3, sqlite3, xxd...).
function(varnik_script_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT;DEPENDS" ${ARGN})
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/test_support/run-sandboxed ${A_COMMAND}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT A_LABELS)
    set(A_LABELS e2e)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VARNIK_BIN=${CMAKE_BINARY_DIR}/bin;VARNIK_LIB=${CMAKE_BINARY_DIR}/lib;VARNIK_SOURCE=${CMAKE_SOURCE_DIR};VARNIK_NONINTERACTIVE=1;${A_ENVIRONMENT}")
endfunction()

# varnik_bench(NAME SOURCES ... [LINK lib...] [ARGS ...] [FULL_ARGS "run" ...]):
# a benchmark program (Google Benchmark, or a main of its own that prints its
# figures and its goal lines, bench/common/goal.h) in build/bench. CI runs it
# once, briefly, as the ctest test bench.NAME (label bench) with ARGS and with
# VARNIK_BENCH_REPORT_ONLY=1, so a benchmark that stops working is noticed
# while a missed ratio on a shared machine only shows in its output.
# scripts/bench runs every benchmark where goals bind: once per FULL_ARGS
# element (each one run's arguments, separated by spaces; "NONE" for a run
# without arguments), or with ARGS when FULL_ARGS is not given. The runs are
# listed in build/bench/benchmarks.tsv for it.
function(varnik_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LINK;ARGS;FULL_ARGS" ${ARGN})
  if(NOT VARNIK_BUILD_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  _varnik_common(${name})
  # Every benchmark reports through goal.h (bench/common).
  target_link_libraries(${name} PRIVATE ${A_LINK} varnik_bench_goal benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_test(NAME bench.${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/test_support/run-sandboxed
           ${CMAKE_BINARY_DIR}/bench/${name} ${A_ARGS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300
    ENVIRONMENT "VARNIK_BIN=${CMAKE_BINARY_DIR}/bin;VARNIK_LIB=${CMAKE_BINARY_DIR}/lib;VARNIK_SOURCE=${CMAKE_SOURCE_DIR};VARNIK_BENCH_REPORT_ONLY=1")
  # One manifest line per run: name, working directory, then the arguments, tab-separated.
  set(runs)
  if(A_FULL_ARGS)
    foreach(run IN LISTS A_FULL_ARGS)
      if(run STREQUAL "NONE")
        set(run "")
      endif()
      separate_arguments(words UNIX_COMMAND "${run}")
      list(JOIN words "\t" line)
      list(APPEND runs "${name}\t${CMAKE_CURRENT_BINARY_DIR}\t${line}")
    endforeach()
  else()
    list(JOIN A_ARGS "\t" line)
    list(APPEND runs "${name}\t${CMAKE_CURRENT_BINARY_DIR}\t${line}")
  endif()
  set_property(GLOBAL APPEND PROPERTY VARNIK_BENCH_RUNS ${runs})
endfunction()
