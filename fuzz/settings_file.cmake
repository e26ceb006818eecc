duz_fuzz_target(settings_file SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/settings_file.cpp LINK zqlib_internal)
