duz_fuzz_target(zq_data_stream SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/zq_data_stream.cpp LINK duzudora_core)
