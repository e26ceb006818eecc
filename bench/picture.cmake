# The program's picture conversion beside libswscale doing the same steps bare.
duz_benchmark(picture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/picture_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_video)
