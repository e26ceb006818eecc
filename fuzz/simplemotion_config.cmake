# The frame manager of the image tests hands the detect frames their buffers.
include(${CMAKE_SOURCE_DIR}/tests/support/test_frames.cmake)
duz_fuzz_target(simplemotion_config SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/simplemotion_config.cpp LINK zqlib_internal zq_test_frames)
