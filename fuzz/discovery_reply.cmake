duz_fuzz_target(discovery_reply SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/discovery_reply.cpp LINK duzudora_app)
