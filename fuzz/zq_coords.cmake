duz_fuzz_target(zq_coords SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/zq_coords.cpp LINK ZQLib-6)
