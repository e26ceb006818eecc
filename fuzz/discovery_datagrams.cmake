duz_fuzz_target(discovery_datagrams SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/discovery_datagrams.cpp LINK duzudora_app)
