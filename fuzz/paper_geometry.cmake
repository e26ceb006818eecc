duz_fuzz_target(paper_geometry SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/paper_geometry.cpp LINK duzudora_paper)
# The device's global pictures. Its captions start fontconfig, whose caches
# live until the end: the first input that draws text holds them.
foreach(t IN ITEMS fuzz_paper_geometry fuzz_paper_geometry_corpus)
  if(TARGET ${t})
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/fake_image_collection.cpp
                                ${CMAKE_SOURCE_DIR}/tests/support/qt_leak_suppressions.cpp)
  endif()
endforeach()
