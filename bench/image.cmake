# Image container benchmarks: memory format, conversions, DCT and macroblocks.
# They hand images their frames through the image tests' frame manager.
include(${CMAKE_SOURCE_DIR}/tests/support/test_frames.cmake)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_package(OpenCV REQUIRED COMPONENTS core)
find_library(LIBYUV_LIBRARY NAMES yuv REQUIRED)

duz_benchmark(image_format SOURCES image_format_bench.cpp LINK zq_test_frames)
duz_benchmark(image_convert SOURCES image_convert_bench.cpp ratio_main.cpp LINK zq_test_frames PkgConfig::FFMPEG
  ${LIBYUV_LIBRARY})
duz_benchmark(dct SOURCES dct_bench.cpp ratio_main.cpp LINK zq_test_frames PkgConfig::TURBOJPEG opencv_core
  ${LIBYUV_LIBRARY})
foreach(t bench_image_format bench_image_convert bench_dct)
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR} ${OpenCV_INCLUDE_DIRS})
endforeach()
