# The program's decoder and filter graph beside bare FFmpeg loops (the H.264
# and HEVC streams are made on the spot by libavcodec's encoders).
include(${CMAKE_SOURCE_DIR}/tests/support/encoded_video.cmake)
duz_benchmark(video_decoder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/video_decoder_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_video duz_encoded_video)
