find_package(spdlog REQUIRED)
duz_benchmark(lib_base SOURCES lib_base_bench.cpp LINK zqlib_internal spdlog::spdlog)
