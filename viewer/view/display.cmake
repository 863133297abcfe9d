# The graph display of the result view: the view's display settings
# (ViewGraphData) and the push of a document into the graph and XY controls
# (GraphDisplay), a static library the view links; its tests over the
# recording controls and over the real graph control.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tests/fakes ${CMAKE_CURRENT_BINARY_DIR}/recording-controls)
varnik_library(LorvaneGraphDisplay STATIC
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ViewGraphData.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphDisplay.cpp
  INCLUDE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../pages
  LINK LorvaneControls LorvaneCore varnik_graphsettings varnik_report varnik_os)
target_include_directories(LorvaneGraphDisplay PRIVATE $<TARGET_PROPERTY:varnik_translation,INTERFACE_INCLUDE_DIRECTORIES>)

set(display_tests ${CMAKE_CURRENT_LIST_DIR}/tests)

# The display settings and the block: no window needed.
varnik_test(display_settings_tests
  SOURCES ${display_tests}/display_settings_test.cpp
  LINK LorvaneGraphDisplay
  LABELS unit)
varnik_use_translation(display_settings_tests NAME Lorvane)

# The push compared call by call with the recording controls' log, and the
# recording controls themselves.
varnik_test(display_push_tests
  SOURCES ${display_tests}/display_push_test.cpp ${display_tests}/display_recording_controls_test.cpp
          ${display_tests}/display_fixture.cpp
  LINK LorvaneGraphDisplay varnik_ui
  LABELS gui
  ENVIRONMENT LSAN_OPTIONS=suppressions=${VARNIK_UI_LSAN_SUPPRESSIONS})
varnik_use_translation(display_push_tests NAME Lorvane)
lorvane_use_recording_controls(display_push_tests)

# The push into the real graph and spectrogram controls.
varnik_test(display_real_graph_tests
  SOURCES ${display_tests}/display_real_graph_test.cpp ${display_tests}/display_fixture.cpp
  LINK LorvaneGraphDisplay varnik_ui
  LABELS gui
  ENVIRONMENT LSAN_OPTIONS=suppressions=${VARNIK_UI_LSAN_SUPPRESSIONS})
varnik_use_translation(display_real_graph_tests NAME Lorvane)
# The fixture's call-log helpers are linked; the recording controls stay unregistered.
lorvane_use_recording_controls(display_real_graph_tests)
add_dependencies(display_real_graph_tests Belvar Cindral)

# A file read by the viewer's readers and pushed into the recording graph
# control; python3 compares the values in the log with the file's.
varnik_test_program(display_push_probe
  SOURCES ${display_tests}/display_push_probe.cpp ${display_tests}/display_fixture.cpp
  LINK LorvaneGraphDisplay varnik_ui)
varnik_use_translation(display_push_probe NAME Lorvane)
lorvane_use_recording_controls(display_push_probe)
find_program(LORVANE_DISPLAY_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
varnik_script_test(display_sent_values_e2e
  COMMAND ${LORVANE_DISPLAY_PYTHON3} ${display_tests}/display_sent_values_check.py $<TARGET_FILE:display_push_probe>
  LABELS gui e2e
  ENVIRONMENT LSAN_OPTIONS=suppressions=${VARNIK_UI_LSAN_SUPPRESSIONS})
