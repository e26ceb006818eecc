# Thick paths into a counting map beside pixman's triangle rasteriser, and
# map arithmetic beside OpenCV.
find_package(OpenCV REQUIRED COMPONENTS core)
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
duz_benchmark(display_utils SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/display_utils_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_video opencv_core)
target_include_directories(bench_display_utils PRIVATE ${OpenCV_INCLUDE_DIRS})
if(PIXMAN_FOUND)
  target_link_libraries(bench_display_utils PRIVATE PkgConfig::PIXMAN)
  target_compile_definitions(bench_display_utils PRIVATE DUZ_HAVE_PIXMAN=1)
endif()
