duz_fuzz_target(zq_var_array SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/zq_var_array.cpp LINK duzudora_core)
