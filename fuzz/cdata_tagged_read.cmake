duz_fuzz_target(cdata_tagged_read SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/cdata_tagged_read.cpp LINK zqlib_internal)
