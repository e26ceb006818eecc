# Legacy format 0 frames decoded beside TurboJPEG's scaled decode of a JPEG of
# the same picture and size; the decoder's images get their frames from the
# test frame manager.
include(${CMAKE_SOURCE_DIR}/tests/support/test_frames.cmake)
if(NOT TARGET PkgConfig::TURBOJPEG)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
endif()
duz_benchmark(legacy_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/legacy_decode_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal zq_test_frames PkgConfig::TURBOJPEG)
