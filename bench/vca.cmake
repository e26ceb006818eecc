# Motion detection: the pixel kernel against the same pipeline in OpenCV on
# one thread, a zone's whole frame step, and the detect export of the shared
# library (only its zqlib_* symbols are visible, so it sits beside the
# internals without a clash).
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
duz_benchmark(vca_motion SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/vca_motion_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal ZQLib-6 ${OpenCV_LIBS})
target_include_directories(bench_vca_motion PRIVATE ${OpenCV_INCLUDE_DIRS})
