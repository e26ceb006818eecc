duz_fuzz_target(cguid_parse SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/cguid_parse.cpp LINK zqlib_internal)
