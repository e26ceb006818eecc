# ZQData stream bytes as the display resources, every picture decoded.
duz_fuzz_target(display_resources SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/display_resources.cpp LINK duzudora_video)
