# Fairy round trips against building and CBOR-coding the same document with nlohmann::json.
find_package(nlohmann_json REQUIRED)
duz_benchmark(fairy SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fairy_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal nlohmann_json::nlohmann_json)
