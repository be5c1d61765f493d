quenza_add_test(test_ui_play_cli SOURCES PlayCliTest.cpp LIBS quenza_testsupport Qt6::Gui)
add_dependencies(test_ui_play_cli quenza-play)
target_compile_definitions(test_ui_play_cli PRIVATE QUENZA_PLAY_EXE="$<TARGET_FILE:quenza-play>")
quenza_add_locale_variant(test_ui_play_cli FILTER "PlayCli.PlaysGeneratedFilesToTheEnd")
if(QUENZA_TSAN)
  target_compile_definitions(test_ui_play_cli PRIVATE QUENZA_TSAN_BUILD=1)
endif()

