# System-memory copies of a hardware NV12 picture beside libswscale doing the
# same conversion bare.
duz_benchmark(sw_image SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sw_image_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_image_collection.cpp  # the device's global pictures
  LINK duzudora_video)
