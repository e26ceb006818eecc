include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
duz_fuzz_target(block_motion_settings SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/block_motion_settings.cpp LINK duz_overlay_kit)
