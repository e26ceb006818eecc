#include "main/lib/base/utils/base64.h"

#include <cstdlib>
#include <cstring>

namespace zqlib {

namespace {

constexpr uint8_t kNotBase64 = 255;

// Two characters per 12 bits, first character in the low byte.
constexpr std::array<uint16_t, 4096> MakePairTable() {
  std::array<uint16_t, 4096> t{};
  for (int i = 0; i < 4096; ++i)
    t[size_t(i)] = uint16_t(uint8_t(kBase64Alphabet[i >> 6]) | (uint8_t(kBase64Alphabet[i & 63]) << 8));
  return t;
}
constexpr std::array<uint16_t, 4096> kPairs = MakePairTable();

// Character value moved to its place in a 24-bit group, for each of the four
// positions; anything but the 64 alphabet characters (padding too) sets bit 24.
constexpr uint32_t kBadGroup = 1u << 24;
using PlaceTables = std::array<std::array<uint32_t, 256>, 4>;
constexpr PlaceTables MakePlaceTables() {
  PlaceTables t{};
  for (int pos = 0; pos < 4; ++pos)
    for (int c = 0; c < 256; ++c) {
      const uint8_t v = c == '=' ? kNotBase64 : kBase64DecodeTable[size_t(c)];
      t[size_t(pos)][size_t(c)] = v == kNotBase64 ? kBadGroup : uint32_t(v) << (18 - 6 * pos);
    }
  return t;
}
constexpr PlaceTables kPlaces = MakePlaceTables();

inline uint32_t DecodeGroup(const uint8_t* p) {
  return kPlaces[0][p[0]] | kPlaces[1][p[1]] | kPlaces[2][p[2]] | kPlaces[3][p[3]];
}

inline uint64_t LoadBe64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Four characters of the 24 bits in n.
inline void PutChars(char* o, uint32_t n) {
  const uint32_t v = uint32_t(kPairs[(n >> 12) & 0xFFF]) | (uint32_t(kPairs[n & 0xFFF]) << 16);
  std::memcpy(o, &v, 4);
}

// `groups` whole groups of three bytes from p into 4 * groups characters.
void EncodeGroups(const uint8_t* p, char* o, size_t groups, const uint8_t* end) {
  // Two groups per eight-byte load while eight bytes are there to read.
  for (; groups >= 2 && size_t(end - p) >= 8; groups -= 2, p += 6, o += 8) {
    const uint64_t v = LoadBe64(p);
    PutChars(o, uint32_t(v >> 40));
    PutChars(o + 4, uint32_t(v >> 16));
  }
  for (; groups > 0; --groups, p += 3, o += 4)
    PutChars(o, (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
}

// Writes the first `bytes` of the three bytes of one group; returns the end.
uint8_t* PutGroup(uint8_t* o, const uint8_t v[4], int bytes) {
  o[0] = uint8_t((v[0] << 2) | (v[1] >> 4));
  if (bytes > 1) o[1] = uint8_t((v[1] << 4) | (v[2] >> 2));
  if (bytes > 2) o[2] = uint8_t((v[2] << 6) | v[3]);
  return o + bytes;
}

void AppendGroup(std::vector<uint8_t>& out, const uint8_t v[4], int bytes) {
  uint8_t b[3];
  out.insert(out.end(), b, PutGroup(b, v, bytes));
}

}  // namespace

std::string Base64Encode(const void* data, size_t length, int lineLength) {
  const auto* p = static_cast<const uint8_t*>(data);
  const size_t groupsPerLine = size_t(std::abs(static_cast<long>(lineLength))) / 4;
  const bool breaks = groupsPerLine > 0 && length > 0;
  const size_t breakSize = lineLength < 0 ? 2 : 1;

  // The whole result is sized once; characters are written in place.
  const size_t groups = (length + 2) / 3;
  const size_t lines = breaks ? (groups + groupsPerLine - 1) / groupsPerLine : 0;
  std::string out(groups * 4 + lines * breakSize, '\0');
  char* o = out.data();
  auto lineBreak = [&] {
    if (breakSize == 2) *o++ = '\r';
    *o++ = '\n';
  };

  size_t onLine = 0;
  const size_t whole = length / 3;
  for (size_t done = 0; done < whole;) {
    const size_t run = breaks ? std::min(whole - done, groupsPerLine - onLine) : whole - done;
    EncodeGroups(p + 3 * done, o, run, p + length);
    o += 4 * run;
    done += run;
    onLine += run;
    if (breaks && onLine == groupsPerLine) {
      lineBreak();
      onLine = 0;
    }
  }
  const size_t i = whole * 3;
  const size_t rest = length - i;
  if (rest > 0) {
    const uint32_t n = (uint32_t(p[i]) << 16) | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
    o[0] = kBase64Alphabet[(n >> 18) & 63];
    o[1] = kBase64Alphabet[(n >> 12) & 63];
    o[2] = rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    o[3] = '=';
    o += 4;
    if (breaks) lineBreak();
  } else if (breaks && onLine > 0) {
    lineBreak();
  }
  out.resize(size_t(o - out.data()));
  return out;
}

std::string Base64Encode(const std::vector<uint8_t>& data, int lineLength) {
  return Base64Encode(data.data(), data.size(), lineLength);
}

std::string Base64Encode(const std::string& data, int lineLength) {
  return Base64Encode(data.data(), data.size(), lineLength);
}

std::vector<uint8_t> Base64Decode(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  // Clean text (groups of four alphabet characters) decodes in one pass; at
  // the first other byte the rest is counted and goes the careful way.
  std::vector<uint8_t> out(length / 4 * 3);
  uint8_t* o = out.data();
  size_t i = 0;
  // While another group follows, the fourth byte written lies inside out.
  for (; length - i >= 8; i += 4, o += 3) {
    const uint32_t n = DecodeGroup(p + i);
    if (n & kBadGroup) break;
    const uint32_t be = __builtin_bswap32(n << 8);
    std::memcpy(o, &be, 4);
  }
  if (length - i >= 4 && length - i < 8) {
    const uint32_t n = DecodeGroup(p + i);
    if (!(n & kBadGroup)) {
      o[0] = uint8_t(n >> 16);
      o[1] = uint8_t(n >> 8);
      o[2] = uint8_t(n);
      o += 3;
      i += 4;
    }
  }
  size_t seen = i;
  size_t count = seen;
  for (size_t k = i; k < length; ++k) count += kBase64DecodeTable[p[k]] != kNotBase64;
  if (count == 0 || count % 4 != 0) return {};

  uint8_t v[4];
  uint8_t raw[4];
  int n = 0;
  while (i < length) {
    // Fast path: four clean characters at a group start, not the last group.
    if (n == 0 && length - i >= 4 && count - seen > 4) {
      const uint8_t q[4] = {kBase64DecodeTable[p[i]], kBase64DecodeTable[p[i + 1]],
                            kBase64DecodeTable[p[i + 2]], kBase64DecodeTable[p[i + 3]]};
      if (((q[0] | q[1] | q[2] | q[3]) & 0x80) == 0) {
        o = PutGroup(o, q, 3);
        i += 4;
        seen += 4;
        continue;
      }
    }
    const uint8_t value = kBase64DecodeTable[p[i]];
    raw[n] = p[i++];
    if (value == kNotBase64) continue;
    ++seen;
    v[n++] = value;
    if (n < 4) continue;
    n = 0;
    int bytes = 3;
    // Padding is only the "=" at the end of the last group; elsewhere it is 0.
    if (seen == count && raw[3] == '=') bytes = raw[2] == '=' ? 1 : 2;
    o = PutGroup(o, v, bytes);
  }
  out.resize(size_t(o - out.data()));
  return out;
}

std::vector<uint8_t> Base64Decode(const std::string& text) { return Base64Decode(text.data(), text.size()); }

std::vector<uint8_t> Base64Decode(const std::vector<uint8_t>& text) {
  return Base64Decode(reinterpret_cast<const char*>(text.data()), text.size());
}

std::vector<uint8_t> Base64DecodeLenient(const std::string& text) {
  std::vector<uint8_t> out;
  uint8_t v[4];
  int n = 0;
  bool first = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
    if (first && c == '=') return out;
    first = false;
    const uint8_t value = kBase64DecodeTable[c];
    if (value == kNotBase64 || c == '=') break;
    v[n++] = value;
    if (n == 4) {
      AppendGroup(out, v, 3);
      n = 0;
    }
  }
  if (n >= 2) {
    for (int k = n; k < 4; ++k) v[k] = 0;
    AppendGroup(out, v, n - 1);
  }
  return out;
}

}  // namespace zqlib
