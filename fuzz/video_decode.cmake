# Encoded video packets into the program's MPEG-4 and MJPEG decoders.
duz_fuzz_target(video_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/video_decode.cpp LINK duzudora_video)
