/*
 * Exercises a small settings store that keeps values by id and saves them as "NAME:value" lines.
 * The tests plant or read the file directly with the fixture's helpers and compare it with what
 * the store reports, so loading, changing and saving are checked from both sides. A store loads
 * its file when it is constructed, and an accepted Set rewrites the file at once. Ids 0 to 8 have
 * names; a value under another id stays in memory and is left out of the file.
 */
#include "main/lib/base/settings/tinker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/main/lib/base/log_capture.h"

namespace zqlib {
namespace {

using testing_support::LogCapture;
using testing_support::TempFolder;

// Gives each test its own folder and log capture, so no test sees another's file or messages. The
// file itself does not exist until a test or the store writes it.
class TinkerTest : public testing::Test {
 protected:
  void WriteFile(const std::string& text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // A missing file reads as an empty string, just like an empty one. Use FileExists where the
  // difference matters.
  std::string ReadFile() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool FileExists() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0;
  }

  LogCapture log_;
  // Must stay declared before path_, whose initialiser calls folder_.File().
  TempFolder folder_;
  std::string path_ = folder_.File("tinker.cfg");
};

TEST_F(TinkerTest, NoFileGivesAnEmptyStoreAndNoLog) {
  CTinker tinker(path_);
  for (int id = 0; id < 9; ++id) {
    EXPECT_FALSE(tinker.IsSet(id)) << id;
    EXPECT_EQ(tinker.Get(id), "") << id;
  }
  EXPECT_FALSE(tinker.IsSet("ADVANCED_LOGGING"));
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_FALSE(FileExists());
}

// The count covers the settings that were taken, not the lines in the file: two lines are read
// here, but the unknown name is skipped and the log says 1.
TEST_F(TinkerTest, LoadTakesKnownNamesAndLogsTheCount) {
  WriteFile("ADVANCED_LOGGING:1\nNOT_A_SETTING:5\n");
  CTinker tinker(path_);
  for (int id = 0; id < 9; ++id) EXPECT_EQ(tinker.IsSet(id), id == 2) << id;
  EXPECT_EQ(tinker.Get("ADVANCED_LOGGING"), "1");
  ASSERT_EQ(log_.Lines().size(), 1u);
  EXPECT_EQ(log_.Lines()[0], testing_support::LogLine(3, "[Tinker] 1 advanced setting(s) found!"));
}

TEST_F(TinkerTest, LoadRules) {
  WriteFile(
      "FULL_FPS:1\n"
      "no colon here\n"
      "\n"
      "full_fps:9\n"   // names are case-sensitive
      " FULL_FPS:8\n"  // and not trimmed
      ":empty name\n"
      "WB_COVERAGE:a:b\r\n"  // the value is all after the first ':' but the line feed
      "FULL_FPS:2\n"         // the last one wins
      "FEATURE_MATCHER:last line");
  CTinker tinker(path_);
  EXPECT_EQ(tinker.Get(6), "2");
  EXPECT_EQ(tinker.Get(7), "a:b\r");
  EXPECT_EQ(tinker.Get(8), "last line");
  // FULL_FPS appears twice with its exact name but counts once, so the total is 3: ids 6, 7 and 8.
  EXPECT_EQ(log_.Lines().back().second, "[Tinker] 3 advanced setting(s) found!");
}

TEST_F(TinkerTest, LoadedValuesEqualWhatWasSetAndSavesKeepTheFile) {
  {
    CTinker tinker(path_);
    tinker.Set(3, "x y");
    tinker.Set("STREAM_LOGGING", "on");
  }
  const std::string saved = ReadFile();
  EXPECT_EQ(saved, "ADVANCED_SETTINGS:x y\nSTREAM_LOGGING:on\n");
  // A second store over the same path can get these values only from the file, which proves the
  // round trip.
  CTinker again(path_);
  EXPECT_EQ(again.Get(3), "x y");
  EXPECT_EQ(again.Get(4), "on");
  again.Set(3, "x y");  // rewrites the same text
  EXPECT_EQ(ReadFile(), saved);
}

TEST_F(TinkerTest, AnOverlongLineIsReadAsPiecesOf509Bytes) {
  std::string line = "FULL_FPS:" + std::string(500, 'v');  // 509 bytes
  // Adds 14 bytes of name, colon and "1" plus 77 of filler, 600 - 509 - 14. The first piece ends
  // exactly after the 500 value bytes, so the second piece begins with a valid setting name.
  line += "ADVANCED_OSD:1" + std::string(600 - line.size() - 14, 'w');
  ASSERT_EQ(line.size(), 600u);
  // A line of exactly 509 bytes leaves its line feed as an empty piece.
  const std::string exact = "WB_COVERAGE:" + std::string(509 - 12, 'x');
  WriteFile(line + "\n" + exact + "\nSTORAGE_LOGGING:5\n");
  CTinker tinker(path_);
  EXPECT_EQ(tinker.Get(6), std::string(500, 'v'));
  EXPECT_EQ(tinker.Get(0), "1" + std::string(600 - 509 - 14, 'w'));  // the tail is a line of its own
  // The 12 bytes of "WB_COVERAGE:" and 497 value bytes fill one piece. The empty piece left by the
  // line feed must neither change this value nor disturb the line after it.
  EXPECT_EQ(tinker.Get(7), std::string(509 - 12, 'x'));
  EXPECT_EQ(tinker.Get(5), "5");
  EXPECT_EQ(log_.Lines().back().second, "[Tinker] 4 advanced setting(s) found!");
}

// A value may have up to 255 bytes. A refused value changes neither the memory nor the file, and
// the earlier value stays in force.
TEST_F(TinkerTest, ValueLengthLimit) {
  CTinker tinker(path_);
  tinker.Set(1, std::string(255, 'a'));
  EXPECT_EQ(tinker.Get(1).size(), 255u);
  EXPECT_EQ(ReadFile(), "SEND_H264_META:" + std::string(255, 'a') + "\n");
  // Planting text that the store would never write makes a save visible: if the refused Set
  // rewrote the file, this text would be gone.
  WriteFile("untouched");
  tinker.Set(1, std::string(256, 'b'));
  EXPECT_EQ(tinker.Get(1), std::string(255, 'a'));
  EXPECT_EQ(ReadFile(), "untouched");
  // A line feed would end the line early and start another setting.
  tinker.Set(1, "a\nADVANCED_OSD:1");
  EXPECT_EQ(tinker.Get(1), std::string(255, 'a'));
  EXPECT_EQ(ReadFile(), "untouched");
}

TEST_F(TinkerTest, CarriageReturnsAndZeroBytesInValues) {
  {
    CTinker tinker(path_);
    tinker.Set(1, "a\r");
    tinker.Set(2, std::string("b\0c", 3));  // kept in memory, written up to the zero byte
    EXPECT_EQ(tinker.Get(1), "a\r");
    EXPECT_EQ(tinker.Get(2), std::string("b\0c", 3));
    EXPECT_EQ(ReadFile(), "SEND_H264_META:a\r\nADVANCED_LOGGING:b\n");
    // The binary form is cut at the zero byte just as the file is, although Get still returns the
    // full three bytes.
    const auto bin = tinker.ToBinData();
    EXPECT_EQ(std::string(bin->Data(), bin->Data() + bin->Size()), ReadFile());
  }
  CTinker again(path_);
  EXPECT_EQ(again.Get(1), "a\r");
  // The reloaded value is shorter than the one that was set, because the bytes from the zero byte
  // on never reached the file.
  EXPECT_EQ(again.Get(2), "b");
}

TEST_F(TinkerTest, EmptyValueRemovesAndRewrites) {
  CTinker tinker(path_);
  tinker.Set(4, "1");
  tinker.Set(6, "2");
  tinker.Set(4, "");
  EXPECT_FALSE(tinker.IsSet(4));
  EXPECT_EQ(ReadFile(), "FULL_FPS:2\n");
  // The planted text shows that the next call writes the file even though it changes nothing in
  // memory.
  WriteFile("stale");
  tinker.Set(5, "");  // unset id: still rewritten
  EXPECT_EQ(ReadFile(), "FULL_FPS:2\n");
}

// An unknown name is ignored without creating a file, while an unknown numeric id is accepted and
// kept in memory.
TEST_F(TinkerTest, UnknownNamesAndOutOfTableIds) {
  CTinker tinker(path_);
  tinker.Set("advanced_osd", "1");
  EXPECT_FALSE(tinker.IsSet(0));
  EXPECT_FALSE(FileExists());
  EXPECT_EQ(tinker.Get("NOPE"), "");
  EXPECT_FALSE(tinker.IsSet("NOPE"));

  tinker.Set(42, "z");
  EXPECT_TRUE(tinker.IsSet(42));
  EXPECT_EQ(tinker.Get(42), "z");
  EXPECT_EQ(tinker.GetUnlocked(42), "z");
  EXPECT_TRUE(tinker.IsSetUnlocked(42));
  EXPECT_EQ(ReadFile(), "");
}

// Lines are written in id order, whatever the order of the Set calls: 8, 0, 1 comes out as 0, 1,
// 8. Id 42 has no name and gets no line.
TEST_F(TinkerTest, OrderClearAndBinData) {
  CTinker tinker(path_);
  tinker.Set(8, "h");
  tinker.Set(0, "a");
  tinker.Set("SEND_H264_META", "b");
  tinker.Set(42, "never written");
  const std::string text = "ADVANCED_OSD:a\nSEND_H264_META:b\nFEATURE_MATCHER:h\n";
  EXPECT_EQ(ReadFile(), text);
  const auto bin = tinker.ToBinData();
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->start, 0u);
  EXPECT_EQ(std::string(bin->Data(), bin->Data() + bin->Size()), text);

  // Clear also drops the values that were never in the file, such as id 42, and leaves an empty
  // file rather than deleting it.
  tinker.Clear();
  EXPECT_FALSE(tinker.IsSet(42));
  EXPECT_TRUE(FileExists());
  EXPECT_EQ(ReadFile(), "");
  EXPECT_EQ(tinker.ToBinData()->Size(), 0u);
}

// A failed save is not an error for the caller: the value stays usable, and the store does not
// create the folder.
TEST_F(TinkerTest, MissingFolderKeepsTheValuesInMemory) {
  CTinker tinker(folder_.File("missing/tinker.cfg"));
  tinker.Set(2, "1");
  EXPECT_TRUE(tinker.IsSet(2));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("missing")));
}

TEST_F(TinkerTest, TheRepositoryCreatesItOverTheDefaultPath) {
  EXPECT_EQ(std::string(CTinker::kDefaultPath), "/meridax/config/tinker.cfg");
  WriteFile("ADVANCED_LOGGING:yes\n");
  const std::string before = CTinker::DefaultPath();
  // The default path has to be set before the first Get, which creates the component. It can be
  // put back right afterwards, since the component keeps the path it was created with.
  CTinker::SetDefaultPath(path_);
  CTinker* tinker = CComponentRepository::Instance().Get<CTinker>();
  CTinker::SetDefaultPath(before);
  ASSERT_NE(tinker, nullptr);
  EXPECT_EQ(tinker->Path(), path_);
  EXPECT_TRUE(tinker->IsSet("ADVANCED_LOGGING"));
  EXPECT_EQ(CComponentRepository::Instance().Get<CTinker>(), tinker);
}

}  // namespace
}  // namespace zqlib
