# One second-generation tracker frame: a tracker result of 300 figures with
# 50-point histories and ten entry results borrowing them, made into overlays
# through a frame record and drawn on a 1920 x 1080 software device, against
# msgpack-c (header-only, libmsgpack-cxx-dev, used without Boost) unpacking
# the same results into plain structs joined by ID, and Cairo drawing the
# same zones, frames and paths. Without a peer only our runs of it build.
include(${CMAKE_SOURCE_DIR}/tests/support/overlay_kit.cmake)
find_path(MSGPACK_CXX_INCLUDE msgpack.hpp)
pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
duz_benchmark(torvik_detectors SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/torvik_detectors_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK duz_overlay_kit)
if(MSGPACK_CXX_INCLUDE)
  target_include_directories(bench_torvik_detectors PRIVATE ${MSGPACK_CXX_INCLUDE})
  target_compile_definitions(bench_torvik_detectors PRIVATE DUZ_HAVE_MSGPACK MSGPACK_NO_BOOST)
else()
  message(WARNING "msgpack.hpp (libmsgpack-cxx-dev) not found: bench_torvik_detectors runs without that peer")
endif()
if(CAIRO_FOUND)
  target_link_libraries(bench_torvik_detectors PRIVATE PkgConfig::CAIRO)
  target_compile_definitions(bench_torvik_detectors PRIVATE DUZ_HAVE_CAIRO)
else()
  message(WARNING "cairo (libcairo2-dev) not found: bench_torvik_detectors runs without that peer")
endif()
