duz_fuzz_target(zq_data_encrypted SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/zq_data_encrypted.cpp LINK duzudora_core)
