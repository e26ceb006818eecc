# Draw-script layer: a frame of 10k mixed commands recorded, written to CData
# and cleared, against packing the same fields with msgpack-c (header-only,
# libmsgpack-cxx-dev, used without Boost). Without msgpack only our runs build.
find_path(MSGPACK_CXX_INCLUDE msgpack.hpp)
duz_benchmark(osd_draw_script SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/osd_draw_script_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal)
if(MSGPACK_CXX_INCLUDE)
  target_include_directories(bench_osd_draw_script PRIVATE ${MSGPACK_CXX_INCLUDE})
  target_compile_definitions(bench_osd_draw_script PRIVATE DUZ_HAVE_MSGPACK MSGPACK_NO_BOOST)
else()
  message(WARNING "msgpack.hpp (libmsgpack-cxx-dev) not found: bench_osd_draw_script runs without its peer")
endif()
