duz_fuzz_target(zq_data_file SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/zq_data_file.cpp LINK duzudora_core)
