# Motion detection: the pixel kernel against the same pipeline in OpenCV on
# one thread, and a zone's whole frame step.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
duz_benchmark(vca_motion SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vca_motion_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal ${OpenCV_LIBS})
target_include_directories(bench_vca_motion PRIVATE ${OpenCV_INCLUDE_DIRS})
