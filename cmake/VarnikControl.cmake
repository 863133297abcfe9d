# varnik_control(NAME SOURCES ... [LINK lib...] [TRANSLATED])
# A control library: the shared deliverable NAME (and NAME_objects for its
# tests) on the user-interface layer. Its src/ and res/ (pictures kept as
# source) are private: only the library itself and the targets of its own
# folder (tests/, fuzz/...) see them. Its include/, when there is one, holds
# what programs that host the control in their own process include.
# TRANSLATED compiles the translation helper into it under its own name; its
# tests/ folder is added when there is one. The library declares its module
# with varnik/ui/control_module.h.
#
# varnik_control_internals(TARGET CONTROL): gives a target outside the
# control's folder (a benchmark, a renderer over the control's objects) the
# control's private headers, saying so where it is done.
include_guard(GLOBAL)

function(varnik_control name)
  cmake_parse_arguments(A "TRANSLATED" "" "SOURCES;LINK" ${ARGN})
  set(public)
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include)
    set(public INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  varnik_library(${name} SHARED SOURCES ${A_SOURCES} ${public} LINK varnik_ui ${A_LINK})
  set(private ${CMAKE_CURRENT_SOURCE_DIR}/src)
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/res)
    list(APPEND private ${CMAKE_CURRENT_SOURCE_DIR}/res)
  endif()
  set_property(TARGET ${name} PROPERTY VARNIK_CONTROL_PRIVATE_INCLUDE ${private})
  foreach(t ${name} ${name}_objects)
    target_include_directories(${t} PRIVATE ${private})
  endforeach()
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
  # The folders the control's CMakeLists.txt adds after this call (fuzz/)
  # are known once it has been read. A deferred call reads its arguments
  # when it runs, so they are written into it now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL _varnik_control_own_folders [[${name}]] [[${CMAKE_CURRENT_SOURCE_DIR}]])")
endfunction()

function(varnik_control_internals target control)
  get_target_property(private ${control} VARNIK_CONTROL_PRIVATE_INCLUDE)
  target_include_directories(${target} PRIVATE ${private})
endfunction()

# Every target built in a folder below the control's own (its tests, fuzz
# targets and their helpers) sees the control's private headers.
function(_varnik_control_own_folders name dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  while(subdirs)
    list(POP_FRONT subdirs sub)
    get_property(more DIRECTORY ${sub} PROPERTY SUBDIRECTORIES)
    list(APPEND subdirs ${more})
    get_property(targets DIRECTORY ${sub} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "UTILITY" AND NOT type STREQUAL "INTERFACE_LIBRARY")
        varnik_control_internals(${t} ${name})
      endif()
    endforeach()
  endwhile()
endfunction()
