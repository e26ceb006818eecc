duz_fuzz_target(triangulation_calls SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/triangulation_calls.cpp LINK ZQLib-6)
