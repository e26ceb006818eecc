duz_benchmark(core_sync SOURCES core_sync_bench.cpp LINK duzudora_core)
