# Every outside dependency is found here, by package or pkg-config name.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Widgets)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavcodec libavformat libavutil libswscale libavfilter)
pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)
pkg_check_modules(TOMMATH REQUIRED IMPORTED_TARGET libtommath)
# GDI text of the stand-in layer: glyphs by FreeType, faces found by fontconfig.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The one vector library: run-time dispatch between SSE2 and AVX2 (hwy::hwy).
find_package(hwy REQUIRED)

if(DUZ_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(DUZ_BENCH)
  find_package(benchmark REQUIRED)
endif()
