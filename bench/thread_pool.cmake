duz_benchmark(thread_pool SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/thread_pool_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_core)
