duz_fuzz_target(alarm_detector_video SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/alarm_detector_video.cpp LINK zqlib_internal)
