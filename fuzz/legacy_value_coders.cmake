duz_fuzz_target(legacy_value_coders SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/legacy_value_coders.cpp LINK zqlib_internal)
