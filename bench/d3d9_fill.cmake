# Software device: fill rate of a textured full-HD quad against pixman's
# compositing of the same pictures. Without pixman only our runs build.
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
duz_benchmark(d3d9_fill SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/d3d9_fill_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duzudora_platform)
if(PIXMAN_FOUND)
  target_link_libraries(bench_d3d9_fill PRIVATE PkgConfig::PIXMAN)
  target_compile_definitions(bench_d3d9_fill PRIVATE DUZ_HAVE_PIXMAN)
else()
  message(WARNING "pixman-1 (libpixman-1-dev) not found: bench_d3d9_fill runs without its peer")
endif()
