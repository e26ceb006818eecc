# The overlay kit's device and fake frame draw what the overlays make.
include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
duz_fuzz_target(overlay_result SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/overlay_result.cpp LINK duz_overlay_kit)
