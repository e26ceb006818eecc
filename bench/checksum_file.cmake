# Verification of a checksummed data file against a plain buffered sum and
# zlib's adler32 over the same file.
duz_benchmark(checksum_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/checksum_file_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal ZLIB::ZLIB)
