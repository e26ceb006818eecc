# Image processing: zone masks, histograms and tone curves, measured against
# OpenCV on one thread.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
duz_benchmark(imgproc_mask SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imgproc_mask_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal ${OpenCV_LIBS})
duz_benchmark(imgproc_histogram SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imgproc_histogram_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal ${OpenCV_LIBS})
foreach(t bench_imgproc_mask bench_imgproc_histogram)
  target_include_directories(${t} PRIVATE ${OpenCV_INCLUDE_DIRS})
endforeach()
