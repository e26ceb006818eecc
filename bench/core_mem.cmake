duz_benchmark(core_mem SOURCES core_mem_bench.cpp ratio_main.cpp LINK duzudora_core jemalloc)
