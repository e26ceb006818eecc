duz_fuzz_target(key_file SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/key_file.cpp LINK duzudora_core)
