# Fuzz targets of the readers of outside bytes.
#
# varnik_fuzz(NAME SOURCES ... [LINK lib...] [CORPUS dir] [DICT file] [GUI]
#             [ENVIRONMENT VAR=value...])
# SOURCES define LLVMFuzzerTestOneInput(const uint8_t*, size_t) (and may define
# LLVMFuzzerInitialize). The corpus is fuzz/corpus/NAME/ beside the calling
# CMakeLists.txt unless CORPUS says otherwise; DICT is a libFuzzer dictionary
# (fuzz/NAME.dict by default when that file exists). GUI marks a target that
# needs an X display (its replay is a gui test, scripts/fuzz runs it under a
# virtual X server). ENVIRONMENT is set for every run, replay or fuzzing (a
# leak suppression file, say).
#
# With VARNIK_FUZZ (a clang build) the target is a libFuzzer program and every
# library of the build is compiled with the fuzzer's coverage and the address
# and undefined-behaviour sanitizers, so the fuzzer sees into the readers it
# drives; in every other build it is a replay program that feeds each file of
# the corpus to the same function, and ctest runs it as fuzz_replay.NAME, so an
# input that once crashed a reader keeps being tried.
#
# Each configure writes fuzz/targets.tsv in the build tree, one line per target
# (name, program, corpus, dictionary or -, gui 0 or 1, environment
# separated by blanks), which scripts/fuzz reads: a new
# target is fuzzed without a list to edit.
option(VARNIK_FUZZ "Build the fuzz targets as libFuzzer programs (clang)" OFF)
set(VARNIK_FUZZ_REPLAY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_support/fuzz_replay.cpp)
set(VARNIK_FUZZ_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR}/test_support)

if(VARNIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARNIK_FUZZ needs clang (CC=clang CXX=clang++, or the fuzz preset)")
  endif()
  # vptr and function checks compare type information, which every shared
  # library of this tree keeps to itself (hidden visibility): they would
  # report the same class seen from two libraries as two types.
  set(VARNIK_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize=vptr,function
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(-fsanitize=fuzzer-no-link ${VARNIK_FUZZ_SANITIZERS})
  add_link_options(-fsanitize=address,undefined)
endif()

function(varnik_fuzz name)
  cmake_parse_arguments(A "GUI" "CORPUS;DICT" "SOURCES;LINK;ENVIRONMENT" ${ARGN})
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  if(NOT A_DICT AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
    set(A_DICT ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
  endif()
  if(VARNIK_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${A_SOURCES} ${VARNIK_FUZZ_REPLAY_SOURCE})
  endif()
  _varnik_common(${name})
  target_include_directories(${name} PRIVATE ${VARNIK_FUZZ_SUPPORT_DIR})
  target_link_libraries(${name} PRIVATE ${A_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    VARNIK_FUZZ_CORPUS ${A_CORPUS} VARNIK_FUZZ_DICT "${A_DICT}")
  set(gui 0)
  if(A_GUI)
    set(gui 1)
  endif()
  set(dict "${A_DICT}")
  if(NOT dict)
    set(dict "-") # an empty field would vanish between two tabs of a shell's read
  endif()
  list(JOIN A_ENVIRONMENT " " environment) # a ';' would cut the manifest's line in two
  set_property(GLOBAL APPEND PROPERTY VARNIK_FUZZ_TARGETS
    "${name}\t${CMAKE_BINARY_DIR}/fuzz/${name}\t${A_CORPUS}\t${dict}\t${gui}\t${environment}")
  if(NOT VARNIK_FUZZ)
    set(command ${CMAKE_SOURCE_DIR}/cmake/test_support/run-sandboxed ${CMAKE_BINARY_DIR}/fuzz/${name} ${A_CORPUS})
    set(labels unit)
    if(A_GUI)
      set(command ${CMAKE_SOURCE_DIR}/cmake/test_support/with-xvfb ${command})
      set(labels gui)
    endif()
    add_test(NAME fuzz_replay.${name} COMMAND ${command} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS ${labels} TIMEOUT 120
      ENVIRONMENT "VARNIK_NONINTERACTIVE=1;GDK_BACKEND=x11;NO_AT_BRIDGE=1;${A_ENVIRONMENT}")
  endif()
endfunction()

# The manifest, written once every folder has declared its targets.
function(_varnik_fuzz_manifest)
  get_property(lines GLOBAL PROPERTY VARNIK_FUZZ_TARGETS)
  set(content "")
  foreach(line IN LISTS lines)
    string(APPEND content "${line}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.tsv CONTENT "${content}" @ONLY)
endfunction()
if(NOT _varnik_fuzz_manifest_deferred)
  set(_varnik_fuzz_manifest_deferred TRUE)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _varnik_fuzz_manifest)
endif()
