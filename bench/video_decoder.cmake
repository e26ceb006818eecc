# The program's decoder and filter graph beside bare FFmpeg loops.
duz_benchmark(video_decoder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/video_decoder_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_video)
