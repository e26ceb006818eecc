duz_fuzz_target(user_file_load SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/user_file_load.cpp LINK zqlib_internal)
