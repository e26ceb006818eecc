duz_fuzz_target(mask_from_cdata SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/mask_from_cdata.cpp LINK zqlib_internal)
