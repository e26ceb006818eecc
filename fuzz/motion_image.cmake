duz_fuzz_target(motion_image SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/motion_image.cpp LINK zqlib_internal)
