duz_benchmark(zqdata_lookup SOURCES zqdata_lookup_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK duzudora_core)
# msgpack-c for C++ is header-only (libmsgpack-cxx-dev); used without Boost.
find_path(MSGPACK_CXX_INCLUDE msgpack.hpp)
if(MSGPACK_CXX_INCLUDE)
  duz_benchmark(zqdata_stream SOURCES zqdata_stream_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
    LINK duzudora_core)
  target_include_directories(bench_zqdata_stream PRIVATE ${MSGPACK_CXX_INCLUDE})
  target_compile_definitions(bench_zqdata_stream PRIVATE MSGPACK_NO_BOOST)
else()
  message(WARNING "msgpack.hpp (libmsgpack-cxx-dev) not found: bench_zqdata_stream is not built")
endif()
