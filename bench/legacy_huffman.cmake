# Legacy Huffman stream decode beside zlib's Huffman-only inflate.
duz_benchmark(legacy_huffman SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/legacy_huffman_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal ZLIB::ZLIB)
