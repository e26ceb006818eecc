# The draw needs the overlay kit's device, whose captions start fontconfig,
# whose caches live until the end.
include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
duz_fuzz_target(osd_stream SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/osd_stream.cpp LINK duz_overlay_kit)
foreach(t IN ITEMS fuzz_osd_stream fuzz_osd_stream_corpus)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/qt_leak_suppressions.cpp)
  endif()
endforeach()
