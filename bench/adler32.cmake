# The calibration code's Adler-32 accumulator beside zlib's adler32.
duz_benchmark(adler32 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/adler32_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal ZLIB::ZLIB)
