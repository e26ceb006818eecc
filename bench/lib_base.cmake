# Logger, locks and the cached accessor against spdlog and the standard library.
find_package(spdlog REQUIRED)
duz_benchmark(lib_base SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lib_base_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal spdlog::spdlog)
