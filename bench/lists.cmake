duz_benchmark(lists SOURCES lists_bench.cpp LINK duzudora_core)
