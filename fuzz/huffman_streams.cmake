duz_fuzz_target(huffman_streams SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/huffman_streams.cpp LINK zqlib_internal)
