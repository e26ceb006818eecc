# The frame manager of the image tests hands the fuzzed images their frames.
include(${CMAKE_SOURCE_DIR}/tests/support/test_frames.cmake)
duz_fuzz_target(zqimage_load SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/zqimage_load.cpp LINK zqlib_internal zq_test_frames)
