# Figures and the geometry readers on the overlay kit's device; the device's
# captions start fontconfig, whose caches live until the end.
include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
duz_fuzz_target(figure_item SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/figure_item.cpp LINK duz_overlay_kit)
foreach(t IN ITEMS fuzz_figure_item fuzz_figure_item_corpus)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/qt_leak_suppressions.cpp)
  endif()
endforeach()
