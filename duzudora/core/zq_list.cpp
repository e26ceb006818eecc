#include "duzudora/core/zq_list.h"

namespace duzudora {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& AOut, char32_t ACode) {
  if (ACode < 0x80) {
    AOut += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AOut += static_cast<char>(0xC0 | (ACode >> 6));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else if (ACode < 0x10000) {
    AOut += static_cast<char>(0xE0 | (ACode >> 12));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AOut += static_cast<char>(0xF0 | (ACode >> 18));
    AOut += static_cast<char>(0x80 | ((ACode >> 12) & 0x3F));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

// UTF-16 to the ANSI code page (UTF-8 here); a lone surrogate becomes U+FFFD.
std::string ToAnsi(const std::u16string& AText) {
  std::string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    char32_t c = AText[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 &&
        AText[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (AText[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The ANSI code page (UTF-8 here) to UTF-16; each byte of a malformed
// sequence becomes U+FFFD.
std::u16string ToUtf16(const std::string& AText) {
  std::u16string out;
  out.reserve(AText.size());
  const auto* p = reinterpret_cast<const unsigned char*>(AText.data());
  const size_t n = AText.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    int len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b < 0x80) {
      len = 1;
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1F;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      c = b & 0x0F;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07;
      min = 0x10000;
    }
    bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cont = p[i + static_cast<size_t>(k)];
      if ((cont & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cont & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace

// Under the lock: the new count first (surplus leaves through the hook), then
// every slot stored through SetItem, so its previous text passes the hook.
void TZQStringList::SetItems(std::span<const std::u16string> AList) {
  const int32_t n = ZQListCountOf(AList.size());
  TLockGuard g(FLock);
  SetCount(n);
  for (int32_t i = 0; i < n; ++i) SetItem(i, ToAnsi(AList[static_cast<size_t>(i)]));
}

void TZQTextList::SetItems(std::span<const std::string> AList) {
  const int32_t n = ZQListCountOf(AList.size());
  TLockGuard g(FLock);
  SetCount(n);
  for (int32_t i = 0; i < n; ++i) SetItem(i, ToUtf16(AList[static_cast<size_t>(i)]));
}

// The explicit instantiations are spread over zq_list_instances_*.cpp: each
// one compiles for long, and apart they build in parallel.

}  // namespace duzudora
