#pragma once
// SHA-1 (FIPS 180-1), fed byte by byte or in runs of bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqlib {

class SHA1 {
 public:
  SHA1();
  virtual ~SHA1() = default;

  void Reset();

  // Input after GetDigest, or beyond 2^64 - 1 bits, makes the object corrupted
  // (GetDigest false) until Reset.
  void AddBytes(const unsigned char* data, size_t length);
  void AddBytes(const char* data, size_t length);
  void AddByte(unsigned char byte);
  void AddByte(char byte);

  // NUL-terminated texts without their NUL, or one byte.
  SHA1& operator<<(const char* text);
  SHA1& operator<<(const unsigned char* text);
  SHA1& operator<<(char byte);
  SHA1& operator<<(unsigned char byte);

  // False for a corrupted object (out untouched); otherwise pads once and
  // copies the five hash words H0..H4.
  bool GetDigest(uint32_t out[5]);

 private:
  void Pad();
  void HashBlock();
  // Adds `bytes` × 8 to the bit count; corrupted when it wraps.
  void CountBytes(uint32_t bytes);

  uint32_t hash_[5];
  uint32_t lengthLow_;
  uint32_t lengthHigh_;
  uint8_t block_[64];
  int32_t blockIndex_;
  bool computed_;
  bool corrupted_;
};

// The standard 20-byte digest of `length` bytes at `data`.
std::vector<uint8_t> Sha1Digest(const void* data, size_t length);

}  // namespace zqlib
