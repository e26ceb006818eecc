# ZQData stream bytes as the ZQData form of a layered counting map.
duz_fuzz_target(mem_image_load SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/mem_image_load.cpp LINK duzudora_video)
