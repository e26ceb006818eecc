# OSD frame output: EmitFrame on trees of 50 and 200 nodes against building the
# same document with nlohmann::json and encoding it to CBOR. Without
# nlohmann::json only our runs build.
find_package(nlohmann_json QUIET)
duz_benchmark(osd_tree SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/osd_tree_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal)
if(nlohmann_json_FOUND)
  target_link_libraries(bench_osd_tree PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(bench_osd_tree PRIVATE DUZ_HAVE_NLOHMANN_JSON)
else()
  message(WARNING "nlohmann_json (nlohmann-json3-dev) not found: bench_osd_tree runs without its peer")
endif()
