#pragma once
// The advance of a text in a font, exactly as QFontMetrics::horizontalAdvance
// gives it, for lists that measure many short texts (addresses, names).
//
// A printable ASCII text is summed from each character's advance and a
// correction for each adjacent pair, both measured with the shaper once per
// font, when the font's layout tables show that nothing but pair kerning can
// act on those characters: no substitution, contextual rule or other
// positioning that texts of them can meet, and no state-machine tables. A
// text holding a pair that a ligature may join, or any other character, is
// shaped; so is every text in a font with letter or word spacing or a
// capitalisation style.
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace duzudora {

class TTextAdvances {
 public:
  explicit TTextAdvances(const QFont& AFont);
  int32_t Advance(std::string_view AText);
  // The advance where the text may be summed (nullopt: it needs the shaper).
  std::optional<int32_t> Summed(std::string_view AText);
  // The shaper's advance.
  int32_t Shaped(std::string_view AText) const;
  // Whether the character may be summed (false for every character when
  // the font needs the shaper throughout).
  bool Summable(char AChar) const;

 private:
  static constexpr int kFirst = 0x20, kCount = 0x7F - 0x20;
  static constexpr int32_t kUnknown = INT32_MIN;
  int32_t Single(int AIndex);
  int32_t Pair(int AFirst, int ASecond);
  int32_t Measure(const QString& AText) const;  // in 1/64 pixel

  QFontMetrics FMetrics;
  QFontMetricsF FMetricsF;
  std::array<bool, kCount> FSummable{};
  std::array<int32_t, kCount> FSingle;
  std::vector<int32_t> FPair;  // kCount * kCount corrections
  std::vector<bool> FJoined;   // pairs a ligature may join: such texts are shaped
};

}  // namespace duzudora
