# varnik_use_translation(<target> NAME <Deliverable>): compiles the translation
# helper into a deliverable with its name. Included wherever it is needed first.
include_guard(GLOBAL)
function(varnik_use_translation target)
  cmake_parse_arguments(A "" "NAME" "" ${ARGN})
  if(NOT A_NAME)
    message(FATAL_ERROR "varnik_use_translation(${target}) needs NAME, the deliverable's name")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_translation_module.cpp)
  file(CONFIGURE OUTPUT ${generated} CONTENT
    "// Generated: the name of the deliverable this helper is compiled into.\n#include \"varnik/translation.h\"\nconst char16_t* varnik::translation::moduleName() { return u\"${A_NAME}\"; }\n")
  target_sources(${target} PRIVATE ${generated})
  target_link_libraries(${target} PRIVATE varnik_translation)
  if(TARGET ${target}_objects)
    target_link_libraries(${target}_objects PRIVATE varnik_translation)
  endif()
endfunction()
