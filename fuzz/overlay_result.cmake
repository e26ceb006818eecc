# The overlay kit's device and fake frame draw what the overlays make; the
# device's captions start fontconfig, whose caches live until the end.
include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
duz_fuzz_target(overlay_result SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/overlay_result.cpp LINK duz_overlay_kit)
foreach(t IN ITEMS fuzz_overlay_result fuzz_overlay_result_corpus)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/qt_leak_suppressions.cpp)
  endif()
endforeach()
