#pragma once
// Class-level MD5 digest forms and the hexadecimal text of a digest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "main/lib/base/utils/md5/md5_impl.h"

namespace zqlib {

class CMD5 {
 public:
  virtual ~CMD5() = default;

  // As Md5DigestText.
  static uint8_t* Digest(uint8_t out[kMd5DigestSize], const char* text, size_t length);
  // As Md5DigestText of its characters and length: a NUL inside the text
  // ends what is read, the rest counts as zero bytes. User files and peers
  // hold salted digests made this way.
  static uint8_t* Digest(uint8_t out[kMd5DigestSize], const std::string& text);

  // As Md5HexText.
  static std::string HexDigest(const char* text, size_t length);
  // As Md5HexText of its characters and length.
  static std::string HexDigest(const std::string& text);

  // 32 lower-case hexadecimal digits.
  static std::string DigestToHex(const uint8_t digest[kMd5DigestSize]);

  // Zero-fills `out`, then reads the text two characters at a time into
  // out[0], out[1], ... until the text or the 16 bytes end. A pair whose first
  // character is not a hex digit gives 0; a pair whose second one is not, the
  // value of the first alone.
  static uint8_t* HexToDigest(uint8_t out[kMd5DigestSize], const std::string& hex);
};

}  // namespace zqlib
