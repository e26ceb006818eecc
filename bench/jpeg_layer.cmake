# The codecs' JPEG layer against TurboJPEG on the same pictures.
if(NOT TARGET PkgConfig::TURBOJPEG)
  pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
endif()
duz_benchmark(jpeg_layer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jpeg_layer_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal PkgConfig::TURBOJPEG)
