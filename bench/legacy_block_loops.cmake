# Legacy block loop per macroblock beside TurboJPEG's scaled decode of a
# 1920x1080 4:2:0 JPEG, and the legacy value decoders in MB/s of input.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
duz_benchmark(legacy_block_loops SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/legacy_block_loops_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal PkgConfig::TURBOJPEG)
