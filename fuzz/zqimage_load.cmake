# The frame manager of the image tests hands the fuzzed images their frames.
if(NOT TARGET zq_test_frames)
  add_library(zq_test_frames STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_frame_manager.cpp)
  target_include_directories(zq_test_frames PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zq_test_frames PUBLIC zqlib_internal PkgConfig::FFMPEG)
endif()
duz_fuzz_target(zqimage_load SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/zqimage_load.cpp LINK zqlib_internal zq_test_frames)
