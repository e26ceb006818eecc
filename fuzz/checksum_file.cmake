duz_fuzz_target(checksum_file SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/checksum_file.cpp LINK zqlib_internal)
