# varnik_control(NAME SOURCES ... [LINK lib...] [TRANSLATED])
# A control library: the shared deliverable NAME (and NAME_objects for its
# tests) on the user-interface layer, with its src/ and res/ (pictures kept
# as source) on the include path; TRANSLATED compiles the translation helper
# into it under its own name; its tests/ folder when there is one. The
# library declares its module with varnik/ui/control_module.h.
include_guard(GLOBAL)
function(varnik_control name)
  cmake_parse_arguments(A "TRANSLATED" "" "SOURCES;LINK" ${ARGN})
  varnik_library(${name} SHARED
    SOURCES ${A_SOURCES}
    INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/res
    LINK varnik_ui ${A_LINK})
  if(A_TRANSLATED)
    include(${PROJECT_SOURCE_DIR}/common/translation/UseTranslation.cmake)
    varnik_use_translation(${name} NAME ${name})
    if(TARGET Venmor)
      target_link_libraries(${name} PRIVATE Venmor)
    endif()
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()
