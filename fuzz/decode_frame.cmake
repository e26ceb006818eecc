# The frame manager of the image tests hands the decoded images their frames.
include(${CMAKE_SOURCE_DIR}/tests/support/test_frames.cmake)
duz_fuzz_target(decode_frame SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/decode_frame.cpp LINK zqlib_internal zq_test_frames)
