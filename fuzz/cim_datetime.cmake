duz_fuzz_target(cim_datetime SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/cim_datetime.cpp LINK duzudora_video)
