duz_fuzz_target(d3dx_image SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/d3dx_image.cpp LINK duzudora_platform)
