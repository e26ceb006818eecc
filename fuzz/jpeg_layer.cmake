duz_fuzz_target(jpeg_layer SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/jpeg_layer.cpp LINK zqlib_internal)
