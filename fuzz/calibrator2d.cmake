duz_fuzz_target(calibrator2d SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/calibrator2d.cpp LINK zqlib_internal)
