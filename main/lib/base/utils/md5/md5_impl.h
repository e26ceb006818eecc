#pragma once
// MD5 (RFC 1321) over a work buffer that is filled and digested block by block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zqlib {

inline constexpr size_t kMd5WorkBufferSize = 1024;
inline constexpr size_t kMd5DigestSize = 16;

// Working state of one digest. Counts are 64-bit so that inputs of 512 MiB
// and more get the standard length field.
struct Md5Context {
  uint32_t state[4] = {0, 0, 0, 0};   // A, B, C, D
  std::unique_ptr<uint8_t[]> buffer;  // work buffer, freed by Md5Final
  size_t capacity = 0;                // bytes the work buffer holds
  size_t size = 0;                    // bytes waiting at the start of buffer
  uint64_t total = 0;                 // bytes digested in whole 64-byte blocks
};

// Allocates the 1024-byte zero-filled work buffer and sets the initial words.
void Md5Init(Md5Context& context);

// Digests every whole 64-byte block at the start of the buffer and moves the
// rest (fewer than 64 bytes) to its start.
void Md5ProcessBlocks(Md5Context& context);

// Pads, digests the last block(s), writes the 16-byte digest and frees the
// work buffer. Requires size < 64 (Md5ProcessBlocks first); aborts otherwise.
void Md5Final(Md5Context& context, uint8_t out[kMd5DigestSize]);

// The compression function on one 64-byte block.
void Md5Transform(const uint8_t block[64], Md5Context& context);

// MD5 of `length` bytes at `data`, through a work buffer of at most 1024 bytes.
uint8_t* Md5DigestBuffer(const void* data, size_t length, uint8_t out[kMd5DigestSize]);

// MD5 of a C text given with its length: the bytes up to the first NUL within
// `length`, then zero bytes up to `length` (nothing past a NUL is read).
uint8_t* Md5DigestText(const char* text, size_t length, uint8_t out[kMd5DigestSize]);

// The 32 lower-case hexadecimal digits of Md5DigestText.
std::string Md5HexText(const char* text, size_t length);

}  // namespace zqlib
