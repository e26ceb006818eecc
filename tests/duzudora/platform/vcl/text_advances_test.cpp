/*
 * Holds TTextAdvances to the widths QFontMetrics::horizontalAdvance gives for the same font and
 * text. For each font the test first runs a fixed list of texts, then 3000 generated ones. One
 * TTextAdvances serves a font's whole run, so a width that depended on earlier calls would show up
 * too.
 */
#include "duzudora/platform/vcl/text_advances.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTreeView>

#include <random>
#include <string>
#include <vector>

#include "duzudora/platform/vcl/forms.h"

namespace duzudora {
namespace {

class TextAdvances : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application().EnsureWidgets(); }

  static std::vector<QFont> Fonts() {
    const QFont list = QTreeView().font();
    // The variants change what a width is made of: weight and size, kerning switched off, 1.5
    // pixels of spacing, another family.
    QFont bold = list;
    bold.setBold(true);
    bold.setPointSize(list.pointSize() + 4);
    QFont unkerned = list;
    unkerned.setKerning(false);
    QFont spaced = list;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return {list, bold, unkerned, spaced, QFont("DejaVu Serif", 11), QFont("DejaVu Sans Mono", 8)};
  }
};

// Whatever path a text takes, its advance is the shaper's to the pixel:
// kerned pairs, ligatures, spaces, punctuation and texts outside ASCII.
TEST_F(TextAdvances, EqualTheShaperForEveryText) {
  const std::vector<std::string> fixed = {"",
                                          " ",
                                          "AV",
                                          "F.",
                                          "Ta",
                                          "fi",
                                          "ffi",
                                          "office",
                                          "T.V.A.",
                                          "00-1A-2B-3C-4D-5E",
                                          "10.0.0.254",
                                          "255.255.255.0",
                                          "Camera 17 of the site",
                                          "  two  spaces ",
                                          "Kamera \xC3\x9C"
                                          "ber",
                                          "i\xCC\x87",
                                          "\xE6\x97\xA5\xE6\x9C\xAC",
                                          "a\tb",
                                          "Yard-West/F1"};
  for (const QFont& font : Fonts()) {
    SCOPED_TRACE(font.toString().toStdString());
    TTextAdvances advances(font);
    const QFontMetrics metrics(font);
    const auto check = [&](const std::string& text) {
      EXPECT_EQ(advances.Advance(text), metrics.horizontalAdvance(QString::fromStdString(text)))
          << "[" << text << "]";
    };
    for (const std::string& text : fixed) check(text);
    // A fixed seed, started anew for each font, gives the same texts in each run, so a failure can
    // be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
      // Lengths run from 0 to 23, so the empty text turns up here as well.
      std::string text(random() % 24, ' ');
      // Every other text from letters that ligate and kern, to meet the
      // joined pairs often.
      static constexpr char kTight[] = "fFilIjtTa .-AVW0y,";
      // sizeof kTight - 1 leaves out the closing zero. The odd rounds take 0x20 plus 0 to 94,
      // which is printable ASCII from space to tilde.
      for (char& c : text)
        c = i % 2 == 0 ? kTight[random() % (sizeof kTight - 1)] : static_cast<char>(0x20 + random() % 95);
      check(text);
      // Leaves the whole test, not just this font, so one bad font does not print thousands of
      // mismatches.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace duzudora
