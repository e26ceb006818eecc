duz_fuzz_target(device_ip_text SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/device_ip_text.cpp LINK duzudora_app)
