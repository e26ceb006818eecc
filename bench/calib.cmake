# Geometry of the calibration subsystem, measured against OpenCV.
find_package(OpenCV REQUIRED COMPONENTS core imgproc)
duz_benchmark(calib_geometry SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/calib_geometry_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/calib_shape_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/calib1d_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/calib2d_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/calib3d_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal ${OpenCV_LIBS})
target_include_directories(bench_calib_geometry PRIVATE ${OpenCV_INCLUDE_DIRS})
duz_benchmark(calib_triangulation SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/calib_triangulation_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal ${OpenCV_LIBS})
target_include_directories(bench_calib_triangulation PRIVATE ${OpenCV_INCLUDE_DIRS})
