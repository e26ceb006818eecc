# The overlay tests' kit: a software device whose pixels tests read, a fake
# video frame over a real results record, and the result-tree builder.
# Included by tests/ and fuzz/.
if(NOT TARGET duz_overlay_kit)
  set(zq_support ${CMAKE_SOURCE_DIR}/tests/support)
  add_library(duz_overlay_kit STATIC ${zq_support}/overlay_device.cpp ${zq_support}/fake_video_frame.cpp
    ${zq_support}/result_tree.cpp
    ${zq_support}/fake_image_collection.cpp)  # the device's global pictures
  target_include_directories(duz_overlay_kit PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(duz_overlay_kit PUBLIC duzudora_overlays)
endif()
