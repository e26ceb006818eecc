/*
 * Gives the MD5 text functions and the hex conversions a class-level form without any state of its
 * own. Digests go through Md5DigestText, so the text forms share its handling of NUL bytes.
 */
#include "main/lib/base/utils/md5/cmd5.h"

#include <cstring>

#include "main/lib/base/utils/text_utils.h"

namespace zqlib {

uint8_t* CMD5::Digest(uint8_t out[kMd5DigestSize], const char* text, size_t length) {
  return Md5DigestText(text, length, out);
}

uint8_t* CMD5::Digest(uint8_t out[kMd5DigestSize], const std::string& text) {
  return Md5DigestText(text.c_str(), text.size(), out);
}

std::string CMD5::HexDigest(const char* text, size_t length) { return Md5HexText(text, length); }

std::string CMD5::HexDigest(const std::string& text) { return Md5HexText(text.c_str(), text.size()); }

std::string CMD5::DigestToHex(const uint8_t digest[kMd5DigestSize]) {
  return BytesToHex(digest, kMd5DigestSize);
}

uint8_t* CMD5::HexToDigest(uint8_t out[kMd5DigestSize], const std::string& hex) {
  std::memset(out, 0, kMd5DigestSize);
  // Testing only the first index of a pair lets an odd last digit through: "abc" gives 0xab, then
  // 0x0c.
  for (size_t i = 0; i < kMd5DigestSize && 2 * i < hex.size(); ++i) {
    const int high = HexDigitValue(hex[2 * i]);
    if (high < 0) continue;
    // The bound is checked before the read; a missing second digit becomes -1 and is treated like
    // a character that is not hex.
    const int low = 2 * i + 1 < hex.size() ? HexDigitValue(hex[2 * i + 1]) : -1;
    out[i] = uint8_t(low < 0 ? high : high * 16 + low);
  }
  return out;
}

}  // namespace zqlib
