duz_fuzz_target(tz_rule SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tz_rule.cpp LINK duzudora_platform)
