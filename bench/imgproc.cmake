# Image processing: zone masks, measured against OpenCV on one thread.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
duz_benchmark(imgproc_mask SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imgproc_mask_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal ${OpenCV_LIBS})
target_include_directories(bench_imgproc_mask PRIVATE ${OpenCV_INCLUDE_DIRS})
