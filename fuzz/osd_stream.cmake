duz_fuzz_target(osd_stream SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/osd_stream.cpp LINK duzudora_overlays)
