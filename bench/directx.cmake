# The device's Present of a full-HD back buffer beside pixman copying the same
# pixels, and store lookups by ID beside a plain vector index.
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
duz_benchmark(directx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/directx_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_image_collection.cpp  # the device's global pictures
  LINK duzudora_video)
if(PIXMAN_FOUND)
  target_link_libraries(bench_directx PRIVATE PkgConfig::PIXMAN)
  target_compile_definitions(bench_directx PRIVATE DUZ_HAVE_PIXMAN=1)
else()
  message(WARNING "pixman-1 (libpixman-1-dev) not found: bench_directx runs without its peer")
endif()
