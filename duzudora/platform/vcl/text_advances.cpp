/*
 * Finds which printable ASCII characters of a font can be measured by adding numbers instead of
 * shaping, and does the adding. The TTextAdvances constructor reads the font's tables once:
 * KernTablePairwise, ExcludeNonBase and two TLayoutCheck runs narrow one set of flags, and a
 * failure in one of them leaves the font without a summable character. Advance then tries Summed,
 * which fills the caches behind Single and Pair on first use, in 1/64 pixel, and otherwise falls
 * back to Shaped. Pair can withdraw characters later, so the flags may shrink during use but do
 * not grow.
 */
#include "duzudora/platform/vcl/text_advances.h"

#include <QRawFont>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

namespace duzudora {

namespace {

// Big-endian reads that answer 0 past the end; Valid says whether a range
// lies inside. Malformed tables make the font shaped throughout.
struct TFontTable {
  QByteArray Bytes;
  // The offset is compared first so that the subtraction cannot wrap. In a 10-byte table offset 8
  // with length 2 passes (2 <= 2), and offset 9 fails (2 > 1).
  bool Valid(size_t AOffset, size_t ALength) const {
    return AOffset <= static_cast<size_t>(Bytes.size()) &&
           ALength <= static_cast<size_t>(Bytes.size()) - AOffset;
  }
  uint16_t U16(size_t AOffset) const {
    if (!Valid(AOffset, 2)) return 0;
    // The bytes are char, which may be signed: without the casts 0x80 would spread its sign into
    // the high byte. Bytes 01 2C read as 300.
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

// Reads a font's substitution or positioning table for what it may do to
// texts of printable ASCII characters: the characters whose glyphs a rule
// may change or move (not summable), and the pairs a ligature may join
// (texts holding them are shaped). Any malformed part fails the whole.
class TLayoutCheck {
 public:
  // AGlyphs, ASummable and AJoined are held by reference and must outlive the object; the findings
  // stay in the caller's arrays. The second letter of the table name tells GPOS from GSUB, whose
  // lookup types are numbered differently.
  TLayoutCheck(const QRawFont& AFont, const char (&ATable)[5], const std::vector<uint32_t>& AGlyphs,
               std::array<bool, 0x5F>& ASummable, std::vector<bool>& AJoined)
      : t{AFont.fontTable(ATable)},
        FGpos(ATable[1] == 'P'),
        FGlyphs(AGlyphs),
        FSummable(ASummable),
        FJoined(AJoined) {}

  // Goes from the features to the lookups they name, then to the subtables of those lookups. True
  // means the table was readable, not that it leaves the characters alone; that shows in FSummable
  // and FJoined.
  bool Run() {
    if (t.Bytes.isEmpty()) return true;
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
    // An extension lookup wraps a subtable of another type: the real type stands at 2 and a 32-bit
    // offset, counted from the wrapper itself, at 4.
    const uint16_t extensionType = FGpos ? 9 : 7;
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
        if (!t.Valid(sub, 4) || !Subtable(type, flags, sub)) return false;
      }
    }
    return true;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;

  // Each character's index in the coverage table (kNone: not covered).
  std::optional<std::vector<size_t>> Coverage(size_t AOffset) const {
    std::vector<size_t> at(FGlyphs.size(), kNone);
    const uint16_t format = t.U16(AOffset), count = t.U16(AOffset + 2);
    if (format == 1) {
      if (!t.Valid(AOffset + 4, size_t{count} * 2)) return std::nullopt;
      for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < FGlyphs.size(); ++c)
          if (FGlyphs[c] == t.U16(AOffset + 4 + i * 2)) at[c] = i;
      return at;
    }
    // Each range states the index of its first glyph: for glyphs 36 to 61 starting at index 10,
    // glyph 40 gets 10 + 4 = 14. Characters that share a glyph all get the same index.
    if (format == 2) {
      if (!t.Valid(AOffset + 4, size_t{count} * 6)) return std::nullopt;
      for (size_t i = 0; i < count; ++i) {
        const size_t range = AOffset + 4 + i * 6;
        for (size_t c = 0; c < FGlyphs.size(); ++c)
          if (FGlyphs[c] >= t.U16(range) && FGlyphs[c] <= t.U16(range + 2))
            at[c] = size_t{t.U16(range + 4)} + (FGlyphs[c] - t.U16(range));
      }
      return at;
    }
    return std::nullopt;
  }

  // A glyph the table does not list is in class 0; nullopt is kept for a malformed table. In
  // format 1 with start 36, glyph 37 reads the second entry, at AOffset + 8.
  std::optional<uint16_t> ClassOf(size_t AOffset, uint32_t AGlyph) const {
    const uint16_t format = t.U16(AOffset);
    if (format == 1) {
      const uint16_t start = t.U16(AOffset + 2), count = t.U16(AOffset + 4);
      if (!t.Valid(AOffset + 6, size_t{count} * 2)) return std::nullopt;
      return AGlyph >= start && AGlyph < uint32_t{start} + count ? t.U16(AOffset + 6 + (AGlyph - start) * 2)
                                                                 : 0;
    }
    if (format == 2) {
      const uint16_t count = t.U16(AOffset + 2);
      if (!t.Valid(AOffset + 4, size_t{count} * 6)) return std::nullopt;
      for (size_t r = 0; r < count; ++r) {
        const size_t range = AOffset + 4 + r * 6;
        if (AGlyph >= t.U16(range) && AGlyph <= t.U16(range + 2)) return t.U16(range + 4);
      }
      return 0;
    }
    return std::nullopt;
  }

  // The classes the characters' glyphs fall in.
  std::optional<std::vector<uint16_t>> ClassesOf(size_t AOffset) const {
    std::vector<uint16_t> classes;
    for (const uint32_t glyph : FGlyphs) {
      const auto cls = ClassOf(AOffset, glyph);
      if (!cls) return std::nullopt;
      classes.push_back(*cls);
    }
    return classes;
  }

  // Works out what one subtable can do. A few cases are judged closely; for the rest each covered
  // character is taken as changed, which may cost a trip to the shaper but not a wrong width.
  bool Subtable(uint16_t AType, uint16_t AFlags, size_t ASub) {
    const uint16_t format = t.U16(ASub);
    // Beyond these, flags make rules skip glyphs the texts may hold.
    const bool plain = (AFlags & ~0x0009u) == 0;
    // The word at 6 says which values the second glyph gets. With 0 the rule is one correction per
    // pair, which TTextAdvances::Pair can measure. Otherwise the shaper resumes after the pair, so
    // "abc" could miss the correction of "bc", and the subtable goes on to the general case.
    if (FGpos && AType == 2 && plain) {  // pair kerning: only the first glyph's values
      if (!t.Valid(ASub, 8)) return false;
      if (t.U16(ASub + 6) == 0) return true;
    }
    const bool context = FGpos ? (AType == 7 || AType == 8) : (AType == 5 || AType == 6);
    const bool chained = FGpos ? AType == 8 : AType == 6;
    size_t coverage = ASub + t.U16(ASub + 2);
    // Format 3 contexts keep one coverage per glyph instead of a single one at 2. The first input
    // glyph is enough: the rule cannot act on a text without it, and Summed refuses texts that
    // hold it.
    if (context && format == 3) {
      if (!chained) {
        coverage = ASub + t.U16(ASub + 6);  // first input glyph
      } else {
        // Skips the backtrack offsets: with two of them the input part begins at ASub + 8 and its
        // first coverage offset is at ASub + 10.
        const size_t input = ASub + 4 + size_t{t.U16(ASub + 2)} * 2;
        coverage = ASub + t.U16(input + 2);
      }
    }
    const auto at = Coverage(coverage);
    if (!at) return false;
    if (!FGpos && AType == 4 && format == 1 && plain) return Ligatures(ASub, *at);
    if (chained && format == 2 && plain) return ChainedClassRules(ASub, *at);
    for (size_t c = 0; c < at->size(); ++c)
      if ((*at)[c] != kNone) FSummable[c] = false;
    return true;
  }

  // A ligature of ASCII glyphs joins the pair it begins with; one of other
  // glyphs never forms in these texts.
  bool Ligatures(size_t ASub, const std::vector<size_t>& AAt) {
    const uint16_t sets = t.U16(ASub + 4);
    if (!t.Valid(ASub + 6, size_t{sets} * 2)) return false;
    for (size_t c = 0; c < AAt.size(); ++c) {
      if (AAt[c] == kNone) continue;
      if (AAt[c] >= sets) return false;
      const size_t set = ASub + t.U16(ASub + 6 + AAt[c] * 2);
      const uint16_t count = t.U16(set);
      if (!t.Valid(set + 2, size_t{count} * 2)) return false;
      for (size_t k = 0; k < count; ++k) {
        const size_t ligature = set + t.U16(set + 2 + k * 2);
        // The count includes the first glyph, which the coverage already gave, so a ligature of
        // three components lists two glyphs.
        const uint16_t components = t.U16(ligature + 2);
        if (components == 0 || !t.Valid(ligature + 4, (size_t{components} - 1) * 2)) return false;
        // A single component is replaced without needing a neighbour, so the character is ruled
        // out and not a pair.
        if (components == 1) {
          FSummable[c] = false;
          continue;
        }
        bool ascii = true;
        for (size_t m = 1; m < components && ascii; ++m)
          ascii =
              std::find(FGlyphs.begin(), FGlyphs.end(), t.U16(ligature + 4 + (m - 1) * 2)) != FGlyphs.end();
        if (!ascii) continue;
        // Marking the first two glyphs is enough, as a text with the whole ligature holds that
        // pair. For "f" and "i" the entry is 70 * 95 + 73 = 6723.
        const uint16_t second = t.U16(ligature + 4);
        for (size_t d = 0; d < FGlyphs.size(); ++d)
          if (FGlyphs[d] == second) FJoined[c * FGlyphs.size() + d] = true;
      }
    }
    return true;
  }

  // A chained rule by classes acts only where every class it asks for is
  // one the characters' glyphs fall in.
  bool ChainedClassRules(size_t ASub, const std::vector<size_t>& AAt) {
    if (!t.Valid(ASub, 12)) return false;
    const auto back = ClassesOf(ASub + t.U16(ASub + 4));
    const auto input = ClassesOf(ASub + t.U16(ASub + 6));
    const auto ahead = ClassesOf(ASub + t.U16(ASub + 8));
    const uint16_t sets = t.U16(ASub + 10);
    if (!back || !input || !ahead || !t.Valid(ASub + 12, size_t{sets} * 2)) return false;
    const auto possible = [](const std::vector<uint16_t>& AClasses, uint16_t ACls) {
      return std::find(AClasses.begin(), AClasses.end(), ACls) != AClasses.end();
    };
    for (size_t c = 0; c < AAt.size(); ++c) {
      if (AAt[c] == kNone) continue;
      const uint16_t cls = (*input)[c];
      if (cls >= sets || t.U16(ASub + 12 + size_t{cls} * 2) == 0) continue;
      const size_t set = ASub + t.U16(ASub + 12 + size_t{cls} * 2);
      const uint16_t rules = t.U16(set);
      if (!t.Valid(set + 2, size_t{rules} * 2)) return false;
      for (size_t r = 0; r < rules && FSummable[c]; ++r) {
        size_t at = set + t.U16(set + 2 + r * 2);
        bool matches = true;
        // A rule stores its backtrack, input and lookahead classes one after another, each part
        // led by its count, so the offset must step past one part to find the next. The input
        // count includes the first glyph, which choosing the set has already matched.
        for (const auto* classes : {&*back, &*input, &*ahead}) {
          const uint16_t count = t.U16(at);
          const size_t listed = classes == &*input ? (count == 0 ? 0 : count - 1u) : count;
          if (classes == &*input && count == 0) return false;
          if (!t.Valid(at + 2, listed * 2)) return false;
          // Each class is tested alone, without asking whether a text could hold the whole
          // sequence. That may rule out a character needlessly but does not miss a rule.
          for (size_t k = 0; k < listed; ++k) matches = matches && possible(*classes, t.U16(at + 2 + k * 2));
          at += 2 + listed * 2;
        }
        if (matches) FSummable[c] = false;
      }
    }
    return true;
  }

  const TFontTable t;
  const bool FGpos;
  const std::vector<uint32_t>& FGlyphs;
  std::array<bool, 0x5F>& FSummable;
  std::vector<bool>& FJoined;
};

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
      // This form keeps the format in the high byte, so 0x0200 is format 2. The form read further
      // down has 32-bit lengths and keeps the format in the low byte.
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
    // Without this a zero length would leave the offset in place and the loop could repeat up to
    // 2^32 - 1 times.
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

// Each early return leaves FSummable all false, so that every text goes to the shaper. The results
// are built in local arrays and stored after the last check passes, since a failing check may have
// changed them partly.
TTextAdvances::TTextAdvances(const QFont& AFont) : FMetrics(AFont), FMetricsF(AFont) {
  FSingle.fill(kUnknown);
  FPair.assign(size_t{kCount} * kCount, kUnknown);
  FJoined.assign(size_t{kCount} * kCount, false);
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
  std::vector<bool> joined(size_t{kCount} * kCount, false);
  if (!KernTablePairwise(raw) || !ExcludeNonBase(raw, glyphs, summable) ||
      !TLayoutCheck(raw, "GSUB", glyphs, summable, joined).Run() ||
      !TLayoutCheck(raw, "GPOS", glyphs, summable, joined).Run())
    return;
  FSummable = summable;
  FJoined = std::move(joined);
}

bool TTextAdvances::Summable(char AChar) const {
  // The cast keeps bytes from 0x80 up positive: 0xC3 gives 163, past the last index 94, so a text
  // with a multi-byte UTF-8 character is refused.
  const int i = static_cast<unsigned char>(AChar) - kFirst;
  return i >= 0 && i < kCount && FSummable[size_t(i)];
}

// Whole 1/64 pixels, so 7.5 pixels become 480 and adding many of them gathers no rounding error.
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
  // The reference stays valid while Single runs, which writes to FSingle and not here. A joined
  // pair returns kUnknown unmeasured, and Summed then gives up on the text.
  int32_t& pair = FPair[size_t(AFirst) * kCount + size_t(ASecond)];
  if (pair != kUnknown || FJoined[size_t(AFirst) * kCount + size_t(ASecond)]) return pair;
  const QChar first(kFirst + AFirst), second(kFirst + ASecond);
  // With advances of 640 each and 1232 for the two together, the correction is 1232 - 640 - 640 =
  // -48.
  const int32_t alone = Measure(QString(first) + second) - Single(AFirst) - Single(ASecond);
  const QString lead = QStringLiteral("x") + first;
  const int32_t inside = Measure(lead + second) - Measure(lead) - Single(ASecond);
  // Differing results mean that the neighbours matter, so no single correction holds. Both
  // characters are withdrawn, and later texts with either of them already fail at Summable.
  if (alone == inside)
    pair = alone;
  else
    FSummable[size_t(AFirst)] = FSummable[size_t(ASecond)] = false;
  return pair;
}

std::optional<int32_t> TTextAdvances::Summed(std::string_view AText) {
  // For advances of 640 and 640 with a correction of -48 the sum is 1232, and (1232 + 32) >> 6
  // gives 19 pixels for 19.25. An empty text sums to 0.
  int64_t sum = 0;
  int previous = -1;
  for (const char c : AText) {
    if (!Summable(c)) return std::nullopt;
    const int i = static_cast<unsigned char>(c) - kFirst;
    sum += Single(i);
    if (previous >= 0) {
      const int32_t pair = Pair(previous, i);
      if (pair == kUnknown) return std::nullopt;
      sum += pair;
    }
    previous = i;
  }
  if (sum < 0) return std::nullopt;
  // QFontMetrics rounds the sum of the advances to the nearest pixel.
  return static_cast<int32_t>((sum + 32) >> 6);
}

int32_t TTextAdvances::Shaped(std::string_view AText) const {
  return FMetrics.horizontalAdvance(QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size())));
}

int32_t TTextAdvances::Advance(std::string_view AText) {
  const std::optional<int32_t> summed = Summed(AText);
  return summed ? *summed : Shaped(AText);
}

}  // namespace duzudora
