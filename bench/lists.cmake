duz_benchmark(lists SOURCES lists_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_core)
