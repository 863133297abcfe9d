# Fuzz targets of the readers of outside bytes.
#
# varnik_fuzz(NAME SOURCES ... [LINK lib...] [CORPUS dir] [DICT file])
# SOURCES define LLVMFuzzerTestOneInput(const uint8_t*, size_t). The corpus is
# fuzz/corpus/NAME/ beside the calling CMakeLists.txt unless CORPUS says
# otherwise. With VARNIK_FUZZ (a clang build) the target is a libFuzzer
# program; in every other build it is a replay program that feeds each file of
# the corpus to the same function, and ctest runs it as fuzz_replay.NAME, so an
# input that once crashed a reader keeps being tried.
option(VARNIK_FUZZ "Build the fuzz targets as libFuzzer programs (clang)" OFF)
set(VARNIK_FUZZ_REPLAY_SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_support/fuzz_replay.cpp)

function(varnik_fuzz name)
  cmake_parse_arguments(A "" "CORPUS;DICT" "SOURCES;LINK" ${ARGN})
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  if(VARNIK_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${name} ${A_SOURCES} ${VARNIK_FUZZ_REPLAY_SOURCE})
    _varnik_common(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LINK})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    VARNIK_FUZZ_CORPUS ${A_CORPUS} VARNIK_FUZZ_DICT "${A_DICT}")
  if(NOT VARNIK_FUZZ)
    add_test(NAME fuzz_replay.${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/test_support/run-sandboxed
             ${CMAKE_BINARY_DIR}/fuzz/${name} ${A_CORPUS} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit TIMEOUT 120
      ENVIRONMENT "VARNIK_NONINTERACTIVE=1")
  endif()
endfunction()
