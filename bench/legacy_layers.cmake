# Legacy layer split and join beside FFmpeg's plane copy of the same bytes.
duz_benchmark(legacy_layers SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/legacy_layers_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal PkgConfig::FFMPEG)
