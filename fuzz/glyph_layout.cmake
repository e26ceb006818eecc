duz_fuzz_target(glyph_layout SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/glyph_layout.cpp LINK duzudora_video)
