duz_fuzz_target(text_codecs SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/text_codecs.cpp LINK zqlib_internal)
