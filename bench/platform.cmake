duz_benchmark(platform SOURCES platform_bench.cpp LINK duzudora_platform)
