# The overlay kit's device draws the layer; its captions start fontconfig,
# whose caches live until the end.
include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
duz_fuzz_target(custom_render_text SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/custom_render_text.cpp LINK duz_overlay_kit)
foreach(t IN ITEMS fuzz_custom_render_text fuzz_custom_render_text_corpus)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/qt_leak_suppressions.cpp)
  endif()
endforeach()
