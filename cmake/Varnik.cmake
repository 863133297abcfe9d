# Helpers that every folder uses to declare its deliverables and tests, so a
# new folder needs a few lines and all targets share one set of flags.

set(VARNIK_WARNINGS -Wall -Wextra)
# CI's presets turn warnings into errors, and so may any build (a Release
# build included); a warning a compiler is known to give falsely is switched
# off for that compiler below.
option(VARNIK_WERROR "Treat compiler warnings as errors" OFF)
if(VARNIK_WERROR)
  list(APPEND VARNIK_WARNINGS -Werror)
endif()

# GCC 12 warns falsely (-Wrestrict) inside libstdc++'s own string code where
# it inlines `"literal" + std::string` or a replace at -O2 and -O3 (GCC bug
# 105329: an overlap of 2^63 bytes that no run can reach). Which sources meet
# it depends on the optimisation level and on inlining, so the warning is off
# for that compiler as a whole rather than per file.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND VARNIK_WARNINGS -Wno-restrict)
endif()
set(VARNIK_TEST_SANDBOX_SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_support/sandbox.cpp)
set(VARNIK_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/test_support)
# Test binaries and the helper programs tests start, apart from the suite's
# programs in bin/.
set(VARNIK_TESTS_DIR ${CMAKE_BINARY_DIR}/tests)

# varnik_use_translation(), for every folder whatever its place in the order.
include(${CMAKE_CURRENT_LIST_DIR}/../common/translation/UseTranslation.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VarnikFuzz.cmake)

# Adds every immediate subfolder that has a CMakeLists.txt, so parallel work on
# sibling folders never edits one shared list. Folders named after FIRST come
# first, in the order given (the ones the others are built on), then the rest
# in name order: a folder finds the targets of the folders it uses declared.
# Folders named after EXCEPT are left out: a parent further up adds them later,
# after the folders they are built on.
macro(varnik_add_subdirectories)
  cmake_parse_arguments(_varnik_sub "" "" "FIRST;EXCEPT" ${ARGN})
  file(GLOB _varnik_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _varnik_children)
  if(_varnik_sub_EXCEPT)
    list(REMOVE_ITEM _varnik_children ${_varnik_sub_EXCEPT})
  endif()
  if(_varnik_sub_FIRST)
    list(REMOVE_ITEM _varnik_children ${_varnik_sub_FIRST})
    list(PREPEND _varnik_children ${_varnik_sub_FIRST})
  endif()
  foreach(_child ${_varnik_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

function(_varnik_common target)
  target_compile_options(${target} PRIVATE ${VARNIK_WARNINGS})
  if(VARNIK_SANITIZE)
    # Undefined behaviour stops the program where it happens, so a test that
    # meets it fails instead of printing a report and passing.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                             -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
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
  if(NOT A_STATIC AND NOT A_OBJECT)
    install(TARGETS ${name} LIBRARY DESTINATION lib)
    varnik_installed(${name})
  endif()
endfunction()

# varnik_installed(TARGET...): targets the install lays out. `cmake --install`
# builds them all before it copies anything (varnik_install_builds_first),
# so an install after a partial build never stops half-way.
function(varnik_installed)
  set_property(GLOBAL APPEND PROPERTY VARNIK_INSTALLED_TARGETS ${ARGN})
endfunction()

# Called once at the end of the top-level CMakeLists.txt: writes the script
# that the first install rule runs. It builds every installed target (a
# no-op when they are up to date) and stops the install, before anything is
# copied, when that build fails. VARNIK_INSTALL_NO_BUILD set in the
# environment skips the build (an install from a tree built already).
function(varnik_install_builds_first script)
  get_property(targets GLOBAL PROPERTY VARNIK_INSTALLED_TARGETS)
  foreach(t KbthG dsp_firmware_images) # installed by their own folders
    if(TARGET ${t})
      list(APPEND targets ${t})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES targets)
  list(SORT targets)
  list(LENGTH targets count)
  string(JOIN " " listed ${targets})
  # The same list for scripts/install, one target a line.
  string(JOIN "\n" lines ${targets})
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install-targets.txt CONTENT "${lines}\n")
  set(build_dir ${CMAKE_BINARY_DIR})
  set(cmake ${CMAKE_COMMAND})
  file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [=[
# Generated by cmake/Varnik.cmake: builds what the install lays out, first.
if(DEFINED ENV{VARNIK_INSTALL_NO_BUILD})
  return()
endif()
message(STATUS "Building the @count@ targets the install lays out (up-to-date ones are skipped)")
execute_process(COMMAND "@cmake@" --build "@build_dir@" --target @listed@ RESULT_VARIABLE varnik_built)
if(NOT varnik_built EQUAL 0)
  message(FATAL_ERROR "Building the installed targets failed; nothing was installed.")
endif()
]=])
endfunction()

# varnik_platform_library(NAME OUTPUT file SOURCES ... INCLUDE dir [LINK lib...]
#                         [PRIVATE_LINK lib...])
# One of the platform layers: the shared library libOUTPUT.so, linked by every
# deliverable, program and test of a process, so its process-wide state
# (settings cache, named-object tables, holds, crash handler, component
# registry...) exists once. What the headers under INCLUDE declare is its
# interface: every source is compiled with those headers included first under
# default visibility, everything else stays hidden. Its version script
# (OUTPUT.map beside the CMakeLists.txt) names what leaves the library, so
# standard-library and wx template instances stay inside.
function(varnik_platform_library name)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES;INCLUDE;LINK;PRIVATE_LINK" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  _varnik_common(${name})
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT})
  target_include_directories(${name} PUBLIC ${A_INCLUDE})
  target_link_libraries(${name} PUBLIC ${A_LINK} PRIVATE ${A_PRIVATE_LINK})
  target_compile_definitions(${name} PRIVATE VARNIK_BUILDING_${name}=1)

  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${A_INCLUDE} ${A_INCLUDE}/*.h)
  list(SORT headers)
  string(CONCAT content "// Generated by cmake/Varnik.cmake (varnik_platform_library): the interface\n"
                "// of lib${A_OUTPUT}.so, declared with default visibility before any source sees it.\n"
                "#pragma GCC visibility push(default)\n")
  foreach(h ${headers})
    string(APPEND content "#include \"${h}\"\n")
  endforeach()
  string(APPEND content "#pragma GCC visibility pop\n")
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/${A_OUTPUT}_interface.h)
  file(CONFIGURE OUTPUT ${prefix} CONTENT "${content}" @ONLY)
  target_compile_options(${name} PRIVATE "SHELL:-include ${prefix}")

  set(map ${CMAKE_CURRENT_SOURCE_DIR}/${A_OUTPUT}.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  # clang leaves the sanitizer runtime to the program, so a fuzz build's
  # libraries have undefined sanitizer symbols by design.
  if(NOT VARNIK_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
  install(TARGETS ${name} LIBRARY DESTINATION lib)
  varnik_installed(${name})
endfunction()

# varnik_program(NAME OUTPUT file SOURCES ... [LINK lib...] [INCLUDE dir...])
# A program of the suite, in build/bin and installed into bin/.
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
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  varnik_installed(${name})
endfunction()

# varnik_test_program(NAME [OUTPUT file] SOURCES ... [LINK lib...] [INCLUDE dir...])
# A program only tests start (a helper that holds, crashes or probes), in
# build/tests beside the test binaries ($VARNIK_TESTS), never installed.
function(varnik_test_program name)
  cmake_parse_arguments(A "" "OUTPUT" "SOURCES;LINK;INCLUDE" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _varnik_common(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNIK_TESTS_DIR})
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
  # The shared test helpers (unprivileged.h).
  target_include_directories(${name} PRIVATE ${VARNIK_TEST_SUPPORT_DIR})
  if(A_INCLUDE)
    target_include_directories(${name} PRIVATE ${A_INCLUDE})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VARNIK_TESTS_DIR})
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
  set(env VARNIK_BIN=${CMAKE_BINARY_DIR}/bin VARNIK_LIB=${CMAKE_BINARY_DIR}/lib VARNIK_TESTS=${VARNIK_TESTS_DIR}
      VARNIK_SOURCE=${CMAKE_SOURCE_DIR} VARNIK_NONINTERACTIVE=1 ${A_ENVIRONMENT})
  # A GUI test gets an X server of its own (with-xvfb), so GUI tests run in
  # parallel as the headless ones do; the same goes for the plain add_test
  # entries that name this binary as their command.
  set(launcher /usr/bin/env ${env})
  if("gui" IN_LIST A_LABELS)
    list(APPEND launcher ${VARNIK_TEST_SUPPORT_DIR}/with-xvfb)
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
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
# Python scripts find the shared test support (varnik_testing) on PYTHONPATH.
function(varnik_script_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT;DEPENDS" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS e2e)
  endif()
  set(command ${CMAKE_SOURCE_DIR}/cmake/test_support/run-sandboxed ${A_COMMAND})
  if("gui" IN_LIST A_LABELS)
    set(command ${VARNIK_TEST_SUPPORT_DIR}/with-xvfb ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VARNIK_BIN=${CMAKE_BINARY_DIR}/bin;VARNIK_LIB=${CMAKE_BINARY_DIR}/lib;VARNIK_TESTS=${VARNIK_TESTS_DIR};VARNIK_SOURCE=${CMAKE_SOURCE_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/scripts/pylib;VARNIK_NONINTERACTIVE=1;${A_ENVIRONMENT}")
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

include(VarnikControl)
