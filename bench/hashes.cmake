# Hashes and Base64 against OpenSSL's libcrypto and zlib's crc32.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
duz_benchmark(hashes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hashes_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK zqlib_internal OpenSSL::Crypto ZLIB::ZLIB)
