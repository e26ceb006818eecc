duz_fuzz_target(fairy_read SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/fairy_read.cpp LINK zqlib_internal)
