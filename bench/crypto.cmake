# Sober-128 and HMAC-SHA1 of the encrypted ZQData form against OpenSSL's
# HMAC-SHA1 and ChaCha20; one RSA-OAEP session-key wrap.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
duz_benchmark(crypto SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/crypto_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ratio_main.cpp
  LINK duzudora_core OpenSSL::Crypto)
