# Alarm detector: ProcessFrame with the gate open and closed, and Signal /
# Restore pairs, against building the same documents with nlohmann::json.
# Without nlohmann::json only our runs build.
find_package(nlohmann_json QUIET)
duz_benchmark(alarm_detector SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/alarm_detector_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp LINK zqlib_internal)
if(nlohmann_json_FOUND)
  target_link_libraries(bench_alarm_detector PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(bench_alarm_detector PRIVATE DUZ_HAVE_NLOHMANN_JSON)
else()
  message(WARNING "nlohmann_json (nlohmann-json3-dev) not found: bench_alarm_detector runs without its peer")
endif()
