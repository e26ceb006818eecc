# The test frame manager's targets; included by tests/, fuzz/ and bench/.
if(NOT TARGET zq_test_frames)
  set(zq_support ${CMAKE_SOURCE_DIR}/tests/support)
  add_library(zq_test_frames_core STATIC ${zq_support}/test_frame_manager.cpp)
  target_include_directories(zq_test_frames_core PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(zq_test_frames_core PUBLIC PkgConfig::FFMPEG)
  add_library(zq_test_frames STATIC ${zq_support}/test_frame_manager_internal.cpp)
  target_link_libraries(zq_test_frames PUBLIC zq_test_frames_core zqlib_internal)
endif()
