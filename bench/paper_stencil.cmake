# The paper's stencil polygon mask against Cairo's even-odd fill of the same
# polygons. Without Cairo only our runs build.
pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
duz_benchmark(paper_stencil SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/paper_stencil_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_image_collection.cpp  # the device's global pictures
  LINK duzudora_paper)
if(CAIRO_FOUND)
  target_link_libraries(bench_paper_stencil PRIVATE PkgConfig::CAIRO)
  target_compile_definitions(bench_paper_stencil PRIVATE DUZ_HAVE_CAIRO)
else()
  message(WARNING "cairo (libcairo2-dev) not found: bench_paper_stencil runs without its peer")
endif()
