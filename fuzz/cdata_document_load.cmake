duz_fuzz_target(cdata_document_load SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/cdata_document_load.cpp LINK zqlib_internal)
