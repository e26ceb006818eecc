duz_benchmark(diag_locks SOURCES diag_locks_bench.cpp LINK duzudora_core)
