duz_fuzz_target(user_file SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/user_file.cpp LINK zqlib_internal)
