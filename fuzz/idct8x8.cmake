duz_fuzz_target(idct8x8 SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/idct8x8.cpp LINK ZQLib-6)
