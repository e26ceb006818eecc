duz_fuzz_target(frame_header SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/frame_header.cpp LINK zqlib_internal)
