duz_fuzz_target(legacy_layers SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/legacy_layers.cpp LINK zqlib_internal)
