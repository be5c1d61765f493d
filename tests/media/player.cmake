quenza_add_test(test_media_player_math SOURCES PlayerMathTest.cpp LIBS quenza_media)
quenza_add_test(test_media_player SOURCES PlayerTest.cpp LIBS quenza_media quenza_testsupport)
quenza_add_locale_variant(test_media_player FILTER "PlayerTest.OddAngleIsTurnedInEveryLocale")
# Big counts: open/close cycles, seeks and steps (a few minutes at most; fewer under the
# sanitizers).
quenza_add_test(test_media_player_stress SOURCES PlayerStressTest.cpp LIBS quenza_media quenza_testsupport)
if(QUENZA_TSAN OR QUENZA_SANITIZE)
  target_compile_definitions(test_media_player_stress PRIVATE QUENZA_STRESS_DIVISOR=5)
endif()
