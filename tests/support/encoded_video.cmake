# The H.264 and HEVC streams made on the spot; included by tests/, fuzz/ and bench/.
if(NOT TARGET duz_encoded_video)
  add_library(duz_encoded_video STATIC ${CMAKE_SOURCE_DIR}/tests/support/encoded_video.cpp)
  target_include_directories(duz_encoded_video PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(duz_encoded_video PUBLIC PkgConfig::FFMPEG)
endif()
