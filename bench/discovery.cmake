# The simulated camera builds the replies (the test support folder is not
# part of a benchmark build).
duz_benchmark(discovery SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/discovery_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/sim_camera.cpp LINK duzudora_app)
