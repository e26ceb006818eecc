# Alarm-manager command round trips through the camera commander, measured
# against msgpack-c (header-only, libmsgpack-cxx-dev; used without Boost).
find_path(MSGPACK_CXX_INCLUDE msgpack.hpp)
if(MSGPACK_CXX_INCLUDE)
  duz_benchmark(camera_commander SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/camera_commander_bench.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal)
  target_include_directories(bench_camera_commander PRIVATE ${MSGPACK_CXX_INCLUDE})
  target_compile_definitions(bench_camera_commander PRIVATE MSGPACK_NO_BOOST)
else()
  message(WARNING "msgpack.hpp (libmsgpack-cxx-dev) not found: bench_camera_commander is not built")
endif()
