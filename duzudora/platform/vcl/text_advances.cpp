#include "duzudora/platform/vcl/text_advances.h"

#include <QRawFont>
#include <QString>

#include <algorithm>
#include <cmath>

namespace duzudora {

namespace {

// Big-endian reads that answer 0 past the end; Valid says whether a range
// lies inside. Malformed tables make the font shaped throughout.
struct TFontTable {
  QByteArray Bytes;
  bool Valid(size_t AOffset, size_t ALength) const {
    return AOffset <= static_cast<size_t>(Bytes.size()) &&
           ALength <= static_cast<size_t>(Bytes.size()) - AOffset;
  }
  uint16_t U16(size_t AOffset) const {
    if (!Valid(AOffset, 2)) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(Bytes[qsizetype(AOffset)]) << 8 |
                                 static_cast<uint8_t>(Bytes[qsizetype(AOffset + 1)]));
  }
  uint32_t U32(size_t AOffset) const { return uint32_t{U16(AOffset)} << 16 | U16(AOffset + 2); }
};

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

// The features the shaper applies to left-to-right text of any script and
// language unless asked not to (Qt asks only for kerning): their lookups can
// act on the characters.
bool DefaultFeature(uint32_t ATag) {
  static constexpr uint32_t tags[] = {
      Tag("abvm"), Tag("blwm"), Tag("ccmp"), Tag("locl"), Tag("mark"), Tag("mkmk"), Tag("rlig"),
      Tag("calt"), Tag("clig"), Tag("curs"), Tag("dist"), Tag("kern"), Tag("liga"), Tag("rclt"),
      Tag("rvrn"), Tag("ltra"), Tag("ltrm"), Tag("frac"), Tag("numr"), Tag("dnom"), Tag("rand")};
  return std::find(std::begin(tags), std::end(tags), ATag) != std::end(tags);
}

// Takes the characters whose glyphs a coverage table lists out of the
// summable set; false when the table is malformed.
bool ExcludeCovered(const TFontTable& t, size_t AOffset, const std::vector<uint32_t>& AGlyphs,
                    std::array<bool, 0x5F>& ASummable) {
  const auto exclude = [&](uint32_t first, uint32_t last) {
    for (size_t i = 0; i < AGlyphs.size(); ++i)
      if (AGlyphs[i] >= first && AGlyphs[i] <= last) ASummable[i] = false;
  };
  const uint16_t format = t.U16(AOffset), count = t.U16(AOffset + 2);
  if (format == 1) {
    if (!t.Valid(AOffset + 4, size_t{count} * 2)) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint16_t g = t.U16(AOffset + 4 + i * 2);
      exclude(g, g);
    }
    return true;
  }
  if (format == 2) {
    if (!t.Valid(AOffset + 4, size_t{count} * 6)) return false;
    for (size_t i = 0; i < count; ++i) exclude(t.U16(AOffset + 4 + i * 6), t.U16(AOffset + 6 + i * 6));
    return true;
  }
  return false;
}

// GSUB or GPOS: every glyph that a lookup of a default feature may begin
// at is not summable, except where that lookup only kerns pairs (GPOS pair
// adjustment of the first glyph's advance, no flags beyond ignoring marks).
bool ExcludeLaidOut(const QRawFont& AFont, const char (&ATable)[5], const std::vector<uint32_t>& AGlyphs,
                    std::array<bool, 0x5F>& ASummable) {
  const TFontTable t{AFont.fontTable(ATable)};
  if (t.Bytes.isEmpty()) return true;
  const bool gpos = ATable[1] == 'P';
  const size_t featureList = t.U16(6), lookupList = t.U16(8);
  const uint16_t lookupCount = t.U16(lookupList);
  if (!t.Valid(0, 10) || !t.Valid(lookupList + 2, size_t{lookupCount} * 2)) return false;
  std::vector<bool> used(lookupCount, false);
  // Feature variations may swap lookups in: then every lookup counts.
  const bool variations = t.U16(2) >= 1 && t.Valid(10, 4) && t.U32(10) != 0;
  const uint16_t featureCount = t.U16(featureList);
  if (!t.Valid(featureList + 2, size_t{featureCount} * 6)) return false;
  for (size_t f = 0; f < featureCount; ++f) {
    const size_t record = featureList + 2 + f * 6;
    if (!variations && !DefaultFeature(t.U32(record))) continue;
    const size_t feature = featureList + t.U16(record + 4);
    const uint16_t indexCount = t.U16(feature + 2);
    if (!t.Valid(feature + 4, size_t{indexCount} * 2)) return false;
    for (size_t i = 0; i < indexCount; ++i) {
      const uint16_t index = t.U16(feature + 4 + i * 2);
      if (index < lookupCount) used[index] = true;
    }
  }
  const uint16_t extensionType = gpos ? 9 : 7;
  for (size_t l = 0; l < lookupCount; ++l) {
    if (!used[l]) continue;
    const size_t lookup = lookupList + t.U16(lookupList + 2 + l * 2);
    const uint16_t flags = t.U16(lookup + 2), subtables = t.U16(lookup + 4);
    if (!t.Valid(lookup + 6, size_t{subtables} * 2)) return false;
    for (size_t s = 0; s < subtables; ++s) {
      size_t sub = lookup + t.U16(lookup + 6 + s * 2);
      uint16_t type = t.U16(lookup);
      if (type == extensionType) {
        if (!t.Valid(sub, 8)) return false;
        type = t.U16(sub + 2);
        sub += t.U32(sub + 4);
      }
      const uint16_t format = t.U16(sub);
      if (!t.Valid(sub, 4)) return false;
      if (gpos && type == 2 && (flags & ~0x0008u) == 0 && t.U16(sub + 6) == 0) continue;  // kerns pairs only
      size_t coverage = sub + t.U16(sub + 2);
      const bool context = gpos ? (type == 7 || type == 8) : (type == 5 || type == 6);
      if (context && format == 3) {
        if (gpos ? type == 7 : type == 5) {
          coverage = sub + t.U16(sub + 6);  // first input glyph
        } else {
          const size_t backtrack = t.U16(sub + 2);
          const size_t input = sub + 4 + backtrack * 2;
          coverage = sub + t.U16(input + 2);
        }
      }
      if (!ExcludeCovered(t, coverage, AGlyphs, ASummable)) return false;
    }
  }
  return true;
}

// Glyphs classed as marks, ligatures or components are not summable.
bool ExcludeNonBase(const QRawFont& AFont, const std::vector<uint32_t>& AGlyphs,
                    std::array<bool, 0x5F>& ASummable) {
  const TFontTable t{AFont.fontTable("GDEF")};
  if (t.Bytes.isEmpty()) return true;
  const uint16_t offset = t.U16(4);
  if (!t.Valid(0, 6)) return false;
  if (offset == 0) return true;
  const uint16_t format = t.U16(offset);
  for (size_t i = 0; i < AGlyphs.size(); ++i) {
    uint16_t cls = 0;
    if (format == 1) {
      const uint16_t start = t.U16(offset + 2), count = t.U16(offset + 4);
      if (!t.Valid(offset + 6, size_t{count} * 2)) return false;
      if (AGlyphs[i] >= start && AGlyphs[i] < uint32_t{start} + count)
        cls = t.U16(offset + 6 + (AGlyphs[i] - start) * 2);
    } else if (format == 2) {
      const uint16_t count = t.U16(offset + 2);
      if (!t.Valid(offset + 4, size_t{count} * 6)) return false;
      for (size_t r = 0; r < count; ++r) {
        const size_t range = offset + 4 + r * 6;
        if (AGlyphs[i] >= t.U16(range) && AGlyphs[i] <= t.U16(range + 2)) cls = t.U16(range + 4);
      }
    } else {
      return false;
    }
    if (cls > 1) ASummable[i] = false;
  }
  return true;
}

// A legacy kerning table is pairwise unless it holds a state machine.
bool KernTablePairwise(const QRawFont& AFont) {
  const TFontTable t{AFont.fontTable("kern")};
  if (t.Bytes.isEmpty()) return true;
  if (t.U16(0) == 0) {  // Microsoft form
    const uint16_t count = t.U16(2);
    size_t at = 4;
    for (uint16_t i = 0; i < count; ++i) {
      if (!t.Valid(at, 6)) return false;
      const uint16_t format = t.U16(at + 4) >> 8;
      if (format != 0 && format != 2) return false;
      at += t.U16(at + 2);
    }
    return true;
  }
  const uint32_t count = t.U32(4);
  size_t at = 8;
  for (uint32_t i = 0; i < count; ++i) {
    if (!t.Valid(at, 8)) return false;
    const uint16_t format = t.U16(at + 4) & 0xFF;
    if (format != 0 && format != 2 && format != 3) return false;
    const uint32_t length = t.U32(at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

TTextAdvances::TTextAdvances(const QFont& AFont) : FMetrics(AFont), FMetricsF(AFont) {
  FSingle.fill(kUnknown);
  FPair.assign(size_t{kCount} * kCount, kUnknown);
  if (AFont.letterSpacing() != 0 || AFont.wordSpacing() != 0 || AFont.capitalization() != QFont::MixedCase)
    return;
  const QRawFont raw = QRawFont::fromFont(AFont);
  if (!raw.isValid()) return;
  for (const char* table : {"morx", "mort", "kerx", "trak"})
    if (!raw.fontTable(table).isEmpty()) return;  // laid out by state machines
  QString chars;
  for (int c = kFirst; c < kFirst + kCount; ++c) chars += QChar(c);
  const QList<quint32> indexes = raw.glyphIndexesForString(chars);
  if (indexes.size() != kCount) return;
  const std::vector<uint32_t> glyphs(indexes.begin(), indexes.end());
  std::array<bool, kCount> summable;
  for (int i = 0; i < kCount; ++i) summable[size_t(i)] = glyphs[size_t(i)] != 0;  // else a fallback font's
  if (!KernTablePairwise(raw) || !ExcludeNonBase(raw, glyphs, summable) ||
      !ExcludeLaidOut(raw, "GSUB", glyphs, summable) || !ExcludeLaidOut(raw, "GPOS", glyphs, summable))
    return;
  FSummable = summable;
}

bool TTextAdvances::Summable(char AChar) const {
  const int i = static_cast<unsigned char>(AChar) - kFirst;
  return i >= 0 && i < kCount && FSummable[size_t(i)];
}

int32_t TTextAdvances::Measure(const QString& AText) const {
  return static_cast<int32_t>(std::lround(FMetricsF.horizontalAdvance(AText) * 64));
}

int32_t TTextAdvances::Single(int AIndex) {
  int32_t& single = FSingle[size_t(AIndex)];
  if (single == kUnknown) single = Measure(QString(QChar(kFirst + AIndex)));
  return single;
}

// The pair's correction, measured alone and after a letter (the pair
// inside a text of letters); kUnknown when the two differ.
int32_t TTextAdvances::Pair(int AFirst, int ASecond) {
  int32_t& pair = FPair[size_t(AFirst) * kCount + size_t(ASecond)];
  if (pair != kUnknown) return pair;
  const QChar first(kFirst + AFirst), second(kFirst + ASecond);
  const int32_t alone = Measure(QString(first) + second) - Single(AFirst) - Single(ASecond);
  const QString lead = QStringLiteral("x") + first;
  const int32_t inside = Measure(lead + second) - Measure(lead) - Single(ASecond);
  if (alone == inside)
    pair = alone;
  else
    FSummable[size_t(AFirst)] = FSummable[size_t(ASecond)] = false;
  return pair;
}

int32_t TTextAdvances::Advance(std::string_view AText) {
  if (AText.empty()) return 0;
  int64_t sum = 0;
  int previous = -1;
  for (const char c : AText) {
    if (!Summable(c)) {
      sum = -1;
      break;
    }
    const int i = static_cast<unsigned char>(c) - kFirst;
    sum += Single(i);
    if (previous >= 0) {
      const int32_t pair = Pair(previous, i);
      if (pair == kUnknown) {
        sum = -1;
        break;
      }
      sum += pair;
    }
    previous = i;
  }
  // QFontMetrics rounds the sum of the advances to the nearest pixel.
  if (sum >= 0) return static_cast<int32_t>((sum + 32) >> 6);
  return FMetrics.horizontalAdvance(QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size())));
}

}  // namespace duzudora
