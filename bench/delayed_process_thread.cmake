duz_benchmark(delayed_process_thread SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/delayed_process_thread_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_core)
