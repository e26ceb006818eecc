# CData: token lookup and hashing, node search and copy, byte forms.
# Peers measured beside them: xxHash, std::unordered_map, absl::flat_hash_map
# and nlohmann::json (copies, CBOR, MessagePack).
find_package(absl REQUIRED)
find_package(nlohmann_json REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
duz_benchmark(cdata SOURCES cdata_bench.cpp
  LINK zqlib_internal absl::flat_hash_map absl::hash nlohmann_json::nlohmann_json PkgConfig::XXHASH)
