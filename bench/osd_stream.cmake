# The device's on-screen display: parsing its command buffer beside msgpack-c
# (header-only, libmsgpack-cxx-dev, used without Boost) unpacking the same
# shapes, and drawing its batched layers beside Cairo. Without a peer only our
# runs of that pair build.
find_path(MSGPACK_CXX_INCLUDE msgpack.hpp)
pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
duz_benchmark(osd_stream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/osd_stream_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_image_collection.cpp  # the device's global pictures
  LINK duzudora_overlays)
if(MSGPACK_CXX_INCLUDE)
  target_include_directories(bench_osd_stream PRIVATE ${MSGPACK_CXX_INCLUDE})
  target_compile_definitions(bench_osd_stream PRIVATE DUZ_HAVE_MSGPACK MSGPACK_NO_BOOST)
else()
  message(WARNING "msgpack.hpp (libmsgpack-cxx-dev) not found: bench_osd_stream runs without its parse peer")
endif()
if(CAIRO_FOUND)
  target_link_libraries(bench_osd_stream PRIVATE PkgConfig::CAIRO)
  target_compile_definitions(bench_osd_stream PRIVATE DUZ_HAVE_CAIRO)
else()
  message(WARNING "cairo (libcairo2-dev) not found: bench_osd_stream runs without its draw peer")
endif()
