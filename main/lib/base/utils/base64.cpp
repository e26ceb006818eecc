#include "main/lib/base/utils/base64.h"

#include <cstdlib>

namespace zqlib {

namespace {

constexpr uint8_t kNotBase64 = 255;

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
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t n = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    o[0] = kBase64Alphabet[(n >> 18) & 63];
    o[1] = kBase64Alphabet[(n >> 12) & 63];
    o[2] = kBase64Alphabet[(n >> 6) & 63];
    o[3] = kBase64Alphabet[n & 63];
    o += 4;
    if (breaks && ++onLine == groupsPerLine) {
      lineBreak();
      onLine = 0;
    }
  }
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
  size_t count = 0;
  for (size_t i = 0; i < length; ++i) count += kBase64DecodeTable[p[i]] != kNotBase64;
  std::vector<uint8_t> out;
  if (count == 0 || count % 4 != 0) return out;
  out.resize(count / 4 * 3);
  uint8_t* o = out.data();

  uint8_t v[4];
  uint8_t raw[4];
  int n = 0;
  size_t seen = 0;
  for (size_t i = 0; i < length;) {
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
