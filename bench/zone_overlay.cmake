# The entry overlay's Draw (a display-only paper per draw, its zone filled
# through the stencil and outlined) against Cairo filling and outlining the
# same polygons. Without Cairo only our runs build.
pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
duz_benchmark(zone_overlay SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/zone_overlay_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_image_collection.cpp  # the device's global pictures
  LINK duzudora_overlays)
if(CAIRO_FOUND)
  target_link_libraries(bench_zone_overlay PRIVATE PkgConfig::CAIRO)
  target_compile_definitions(bench_zone_overlay PRIVATE DUZ_HAVE_CAIRO)
else()
  message(WARNING "cairo (libcairo2-dev) not found: bench_zone_overlay runs without its peer")
endif()
