/*
 * Checks small helpers for lookup texts, the program folder, opening and writing files, checksums,
 * formatting and UTF conversion. Two fixtures swap a hook, the process spawner or the file writer,
 * so that launches are only recorded and write errors can be produced at will. Both reset their
 * hook in TearDown, which keeps later tests unaffected.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "duzudora/core/color_names.h"
#include "duzudora/core/format.h"
#include "duzudora/core/program_folder.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/crypto/cryvane2.h"
#include "duzudora/platform/shell/shell_execute.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

TEST(ColorNamesAndGender, Tables) {
  struct Row {
    int32_t index;
    const char* name;
  } rows[] = {{0, "No color"}, {1, "Black"},  {2, "White"},    {3, "Red"},        {4, "Green"},
              {5, "Blue"},     {6, "Yellow"}, {7, "No color"}, {255, "No color"}, {-1, "No color"}};
  // Indices 7 and -1 lie just outside the seven entries and read like index 0.
  for (const auto& r : rows) EXPECT_EQ(GetColorName(r.index), r.name) << r.index;
  EXPECT_EQ(ColorNames().size(), 7u);
  EXPECT_EQ(GetGenderText(1), "Male");
  EXPECT_EQ(GetGenderText(2), "Female");
  EXPECT_EQ(GetGenderText(0), "Unknown");
  EXPECT_EQ(GetGenderText(3), "Unknown");
}

TEST(ProgramFolderTest, IsTheFolderOfTheRunningProgram) {
  ASSERT_FALSE(ProgramFolder().empty());
  EXPECT_EQ(ProgramFolder().back(), '/');
  EXPECT_TRUE(fs::exists(ProgramFolder() + fs::path(GetModuleFileName()).filename().string()));
}

// Records what ExecuteFile hands to the spawner and starts nothing.
class RecordingSpawner : public ::testing::Test {
 protected:
  void SetUp() override {
    // The closure reads result_ when it is called, so a test can change the outcome after SetUp.
    previous_ = SetProcessSpawner([this](const std::vector<std::string>& argv, const std::string& dir) {
      argv_ = argv;
      dir_ = dir;
      return result_;
    });
  }
  // The installed closure points at this fixture and must be gone before the fixture is destroyed.
  void TearDown() override { SetProcessSpawner(previous_); }
  ProcessSpawner previous_;
  std::vector<std::string> argv_;
  std::string dir_;
  int result_ = 0;
};

TEST_F(RecordingSpawner, FileGoesToTheOpenerAsOneArgument) {
  const std::string file = "/tmp/a b;rm -rf x.zqd";
  EXPECT_GT(ExecuteFile(file, nullptr, "", "", 1), 32);
  EXPECT_EQ(argv_, (std::vector<std::string>{"xdg-open", file}));
  EXPECT_GT(ExecuteFile("-x.zqd", "open", "", "/tmp", 1), 32);
  EXPECT_EQ(argv_, (std::vector<std::string>{"xdg-open", "./-x.zqd"})) << "not read as an option";
  EXPECT_EQ(dir_, "/tmp");
  // With parameters given, the file itself is the program and the parameter text stays one
  // argument, space included.
  EXPECT_GT(ExecuteFile("browser", nullptr, "http://10.0.0.1 --x", "", 1), 32);
  EXPECT_EQ(argv_, (std::vector<std::string>{"browser", "http://10.0.0.1 --x"}));

  // Emptied first, so that an empty list afterwards proves the spawner was not called for "print".
  argv_.clear();
  EXPECT_EQ(ExecuteFile("a.zqd", "print", "", "", 1), SE_ERR_NOASSOC);
  EXPECT_TRUE(argv_.empty());
  result_ = ENOENT;
  EXPECT_EQ(ExecuteFile("a.zqd", nullptr, "", "", 1), SE_ERR_FNF);
}

class WriteThrough : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/duz_wft_XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    SetWriteFileThroughWriter(nullptr);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(WriteThrough, WritesTheWholeContent) {
  const std::string file = (dir_ / "data.zqd").string();
  // The temporary stream closes at the end of the statement. The old text is longer than the new,
  // so a file that was not truncated would show leftover bytes.
  std::ofstream(file) << "old content that is longer";
  WriteFileThrough(file, "0123456789", 10);
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "0123456789");
}

TEST_F(WriteThrough, Failures) {
  // The folder "no" does not exist, so creation fails with ENOENT, the 2 in the message.
  const std::string missing = (dir_ / "no" / "f.zqd").string();
  try {
    WriteFileThrough(missing, "x", 1);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Creating file " + missing + " failed. Error code: 2");
  }
  const std::string file = (dir_ / "f.zqd").string();
  // Claims one byte less than requested: 10 asked, 9 reported, hence "9 < 10".
  SetWriteFileThroughWriter([](int, const void*, unsigned long n) { return static_cast<long>(n) - 1; });
  try {
    WriteFileThrough(file, "0123456789", 10);
    FAIL();
  } catch (const EFileStreamError& e) {
    EXPECT_EQ(e.Message(), "Writing file " + file +
                               " failed. Actual written bytes count is less then the requested one: 9 < 10");
  }
  SetWriteFileThroughWriter([](int, const void*, unsigned long) -> long {
    errno = ENOSPC;
    return -1;
  });
  EXPECT_THROW(WriteFileThrough(file, "x", 1), EFileStreamError);
}

TEST(Adler32Test, KnownValues) {
  EXPECT_EQ(Adler32(nullptr, 0), 1u);
  EXPECT_EQ(Adler32("", 0), 1u);
  // The low half is 1 + 97 + 98 + 99 = 295 = 0x127; the high half sums the running values 98 + 196
  // + 295 = 589 = 0x24D.
  EXPECT_EQ(Adler32("abc", 3), 0x024D0127u);
  EXPECT_EQ(Adler32("Wikipedia", 9), 0x11E60398u);
}

// The last rows pin the edge cases: "%*d" takes width 4 from the first argument, a missing
// argument leaves its place empty, text under %d passes through, and a lone % gives nothing.
TEST(FormatTest, Types) {
  struct Row {
    std::string got, expected;
  } rows[] = {
      {Format("%d", {-5}), "-5"},
      {Format("%5d|%-5d|", {42, 42}), "   42|42   |"},
      {Format("%.3d", {7}), "007"},
      {Format("%x", {255}), "FF"},
      {Format("%x", {-1}), "FFFFFFFF"},
      {Format("%u", {-1}), "4294967295"},
      {Format("%d", {int64_t{-9223372036854775807LL - 1}}), "-9223372036854775808"},
      {Format("%d", {uint32_t{4000000000u}}), "4000000000"},
      {Format("%s: %s", {"a", std::string("b")}), "a: b"},
      {Format("%.2s", {"abc"}), "ab"},
      {Format("%.2f", {3.14159}), "3.14"},
      {Format("%n", {1234567.891}), "1,234,567.89"},
      {Format("%*d", {4, 1}), "   1"},
      {Format("100%%", {}), "100%"},
      {Format("%d %d", {1}), "1 "},
      {Format("%d", {"text"}), "text"},
      {Format("%", {1}), ""},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.expected);
}

TEST(Utf16, RoundTripsAndReplacesMalformedUnits) {
  // Characters of one, two, three and four bytes; the last, U+1F600, needs the surrogate pair D83D
  // DE00.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  // FF cannot start a sequence and C3 lacks its second byte; each gives one U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xFF\xC3"), (std::u16string{0xFFFD, 0xFFFD}));
  // The unpaired surrogate becomes the three bytes of U+FFFD, and the x after it survives.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace duzudora
