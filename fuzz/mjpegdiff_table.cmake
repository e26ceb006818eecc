duz_fuzz_target(mjpegdiff_table SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/mjpegdiff_table.cpp LINK zqlib_internal)
