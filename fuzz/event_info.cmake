# Shares the overlay targets' input loader, which lives with the overlay kit.
include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
duz_fuzz_target(event_info SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/event_info.cpp LINK duz_overlay_kit)
foreach(t IN ITEMS fuzz_event_info fuzz_event_info_corpus)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/qt_leak_suppressions.cpp)
  endif()
endforeach()
