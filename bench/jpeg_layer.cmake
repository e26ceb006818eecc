# The codecs' JPEG layer and format 3 codec against TurboJPEG on the same
# pictures; the codec's images get their frames from the test frame manager.
include(${CMAKE_SOURCE_DIR}/tests/support/test_frames.cmake)
if(NOT TARGET PkgConfig::TURBOJPEG)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
endif()
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
duz_benchmark(jpeg_layer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jpeg_layer_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal zq_test_frames PkgConfig::TURBOJPEG
  opencv_core opencv_imgproc)
target_include_directories(bench_jpeg_layer PRIVATE ${OpenCV_INCLUDE_DIRS})
