/*
 * Expands a format string by walking it once and writing each specification from the next unused
 * argument. Format reads flag, width, precision and type letter in that order, turns the argument
 * into text with the helpers above it, and pads the result last. Width, precision and value draw
 * on one shared argument index, so a "*" shifts what later specifications receive. Mismatched or
 * missing arguments lead to substitute text, not to an error.
 */
#include "duzudora/core/format.h"

#include <cinttypes>
#include <cstdio>

namespace duzudora {

namespace {

// Width is a minimum: longer text stays whole, and a width of zero or below adds nothing.
std::string Pad(std::string text, int32_t width, bool left) {
  if (width > 0 && static_cast<int32_t>(text.size()) < width) {
    const std::string fill(static_cast<size_t>(width) - text.size(), ' ');
    text = left ? text + fill : fill + text;
  }
  return text;
}

std::string Digits(uint64_t v, bool hex) {
  char buf[32];
  std::snprintf(buf, sizeof buf, hex ? "%" PRIX64 : "%" PRIu64, v);
  return buf;
}

// Minimum digit count for d, u and x.
std::string WithPrecision(std::string digits, int32_t precision) {
  if (precision > 0 && static_cast<int32_t>(digits.size()) < precision)
    return std::string(static_cast<size_t>(precision) - digits.size(), '0') + digits;
  return digits;
}

// The fallback form of an argument whose kind does not fit the type letter, and the normal form
// for s.
std::string Natural(const TFormatArg& a) {
  switch (a.kind()) {
    case TFormatArg::Kind::Int32:
    case TFormatArg::Kind::Int64:
      return std::to_string(a.i());
    case TFormatArg::Kind::UInt64:
      return std::to_string(a.u());
    case TFormatArg::Kind::Double: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", a.d());
      return buf;
    }
    case TFormatArg::Kind::String:
      return std::string(a.s());
    case TFormatArg::Kind::Pointer:
      return Digits(reinterpret_cast<uintptr_t>(a.p()), true);
  }
  return {};
}

std::string Floating(double v, char type, int32_t precision) {
  char buf[512];
  switch (type) {
    // printf counts digits after the point, hence the minus one: precision 3 writes 1234.5 as
    // 1.23E+03.
    case 'e': {
      // precision counts significant digits, 15 by default
      const int32_t digits = precision < 1 ? (precision < 0 ? 15 : 1) : precision;
      std::snprintf(buf, sizeof buf, "%.*E", digits - 1, v);
      break;
    }
    case 'g':
      std::snprintf(buf, sizeof buf, "%.*G", precision < 0 ? 15 : precision, v);
      break;
    case 'n': {
      std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 2 : precision, v);
      // Thousands separators in the integer part.
      const std::string s = buf;
      // A comma goes before each digit that has a multiple of three digits from itself to the
      // point: 1234567.891 has end 7, so commas precede indexes 1 and 4, giving 1,234,567.89. The
      // sign is copied first and not counted.
      size_t end = s.find('.');
      if (end == std::string::npos) end = s.size();
      const size_t begin = (s[0] == '-') ? 1 : 0;
      std::string out = s.substr(0, begin);
      for (size_t i = begin; i < end; ++i) {
        if (i > begin && (end - i) % 3 == 0) out += ',';
        out += s[i];
      }
      return out + s.substr(end);
    }
    default:
      std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 2 : precision, v);
      break;
  }
  return buf;
}

}  // namespace

std::string Format(std::string_view f, std::span<const TFormatArg> args) {
  std::string out;
  size_t next = 0;
  // Hands out arguments in order; once they run out it returns nullptr and the index stays put.
  auto take = [&]() -> const TFormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    // A lone "%" at the end of the string is dropped.
    if (++i >= f.size()) break;
    if (f[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    int32_t width = -1, precision = -1;
    // Leaves the target untouched when neither digits nor "*" follow, so -1 keeps meaning "not
    // given".
    auto number = [&](int32_t& target) {
      if (i < f.size() && f[i] == '*') {
        const TFormatArg* a = take();
        // A string or missing argument counts as 0. A negative width disables padding, and a
        // negative precision selects the default.
        target = a && a->kind() != TFormatArg::Kind::String ? static_cast<int32_t>(a->i()) : 0;
        ++i;
        return;
      }
      if (i >= f.size() || f[i] < '0' || f[i] > '9') return;
      int32_t v = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        // Further digits are skipped but no longer added, which keeps v at 999999 or less and
        // clear of overflow.
        if (v < 100000) v = v * 10 + (f[i] - '0');
        ++i;
      }
      target = v;
    };
    if (i < f.size() && f[i] == '-') {
      left = true;
      ++i;
    }
    number(width);
    if (i < f.size() && f[i] == '.') {
      ++i;
      // A point without digits means precision zero, so "%.f" writes no decimals.
      precision = 0;
      number(precision);
    }
    if (i >= f.size()) break;
    const char type = static_cast<char>(f[i] | 0x20);  // letters in either case
    const TFormatArg* a = take();
    std::string text;
    if (a == nullptr) {
      text.clear();
    } else if (type == 's') {
      // Here precision is a maximum length: "%.3s" turns abcdef into abc.
      text = Natural(*a);
      if (precision >= 0 && static_cast<int32_t>(text.size()) > precision)
        text.resize(static_cast<size_t>(precision));
    } else if (type == 'd' || type == 'u' || type == 'x') {
      const bool isInt = a->kind() == TFormatArg::Kind::Int32 || a->kind() == TFormatArg::Kind::Int64 ||
                         a->kind() == TFormatArg::Kind::UInt64;
      if (!isInt) {
        text = Natural(*a);
      } else {
        uint64_t bits = a->kind() == TFormatArg::Kind::UInt64 ? a->u() : static_cast<uint64_t>(a->i());
        // A 32-bit value is unsigned for u and x within its own width.
        if (a->kind() == TFormatArg::Kind::Int32 && type != 'd') bits &= 0xFFFFFFFFu;
        const bool negative = type == 'd' && a->kind() != TFormatArg::Kind::UInt64 && a->i() < 0;
        // Unsigned negation also gives the right magnitude for the lowest 64-bit value, which has
        // no positive counterpart.
        if (negative) bits = 0 - bits;
        text = negative ? std::string(1, '-') : std::string();
        // Precision counts digits without the sign: "%.3d" writes -5 as -005.
        text += WithPrecision(Digits(bits, type == 'x'), precision);
      }
    } else if (type == 'e' || type == 'f' || type == 'g' || type == 'n' || type == 'm') {
      double v = 0;
      switch (a->kind()) {
        case TFormatArg::Kind::Double:
          v = a->d();
          break;
        case TFormatArg::Kind::UInt64:
          v = static_cast<double>(a->u());
          break;
        case TFormatArg::Kind::String:
        case TFormatArg::Kind::Pointer:
          text = Natural(*a);
          break;
        default:
          v = static_cast<double>(a->i());
          break;
      }
      if (text.empty()) text = Floating(v, type == 'm' ? 'f' : type, precision);
    } else if (type == 'p') {
      text = a->kind() == TFormatArg::Kind::Pointer
                 ? WithPrecision(Digits(reinterpret_cast<uintptr_t>(a->p()), true), 16)
                 : Natural(*a);
    } else {
      text = Natural(*a);
    }
    out += Pad(std::move(text), width, left);
  }
  return out;
}

}  // namespace duzudora
