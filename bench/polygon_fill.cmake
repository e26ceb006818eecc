# Scan-line polygon fills of YUV 4:2:0 frames and 32-bit pictures beside
# OpenCV's cv::fillPoly on the same planes.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
duz_benchmark(polygon_fill SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/polygon_fill_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_overlays opencv_core opencv_imgproc)
target_include_directories(bench_polygon_fill PRIVATE ${OpenCV_INCLUDE_DIRS})
