duz_fuzz_target(camera_commander SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/camera_commander.cpp LINK zqlib_internal)
