quenza_add_test(test_app_settings SOURCES SettingsTest.cpp LIBS quenza_app)
quenza_add_locale_variant(test_app_settings)
target_compile_definitions(test_app_settings PRIVATE QUENZA_SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
target_include_directories(test_app_settings PRIVATE ${PROJECT_SOURCE_DIR}/tests)
