# The glyph-cache font's layout and vertex generation, warm and cold, and one
# cache miss, beside FreeType's own cache and glyph rendering.
duz_benchmark(glyph_font SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/glyph_font_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_video PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
