# H.264 and HEVC packets into the decoders the program makes.
duz_fuzz_target(h26x_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/h26x_decode.cpp LINK duzudora_video)
# Its seeds (corpus/h26x_decode) come from streams this tool makes:
#   make_h26x_seeds fuzz/corpus/h26x_decode
if(NOT DUZ_FUZZ)
  include(${CMAKE_SOURCE_DIR}/tests/support/encoded_video.cmake)
  add_executable(make_h26x_seeds EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/h26x_seeds.cpp)
  target_link_libraries(make_h26x_seeds PRIVATE duz_encoded_video)
endif()
