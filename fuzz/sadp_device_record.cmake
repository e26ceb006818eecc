duz_fuzz_target(sadp_device_record SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/sadp_device_record.cpp LINK duzudora_app)
