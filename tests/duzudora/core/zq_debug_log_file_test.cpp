// The numbered debug log files: rotation, failed opens, names and the cleaning of log folders.
#include "duzudora/core/zq_debug_log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/shell/shell_execute.h"
#include "tests/duzudora/core/debug_log_capture.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the "\r\n" line ends as they are on disk, so sizes and headers can be compared
// byte for byte. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/duz_log_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    // The error_code form reports a failure without throwing, which a destructor must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The numbered files, driven by their names and the size counter.
class DebugLogFile : public ::testing::Test {
 protected:
  // Closes whatever log an earlier test left open before the names change. The file index and
  // number are not reset here, so a test has to read them first and count from there.
  void SetUp() override {
    CloseDebugLogFile();
    names_ = MakeDebugLogFileNames((dir_.path() / "Debug.log").string());
    SetDebugLogFileNames(names_);
  }
  // Runs before dir_ is destroyed, so the file is closed and the names are cleared while the
  // folder still exists.
  void TearDown() override {
    CloseDebugLogFile();
    SetDebugLogFileNames({});
  }
  // Builds the exact first line of a log file. Nothing stands between "v" and the comma, and the
  // line ends in "\r\n", which also counts towards the file size.
  std::string Header(int32_t number) {
    return "### " + GetModuleFileName() + " v, Started at " + UTCTimeToStr(ProgramStartTime()) +
           ", Log file no. " + std::to_string(number) + " ###\r\n";
  }
  TempDir dir_;
  std::array<std::string, 10> names_;
};

TEST_F(DebugLogFile, RotatesBySizeAndWrapsTheIndex) {
  EXPECT_EQ(fs::path(names_[0]).filename(), "Debug0.log");
  EXPECT_EQ(fs::path(names_[9]).filename(), "Debug9.log");
  const int32_t index0 = DebugLogFileIndex(), number0 = DebugLogFileNumber();
  OpenDebugLogFile();
  ASSERT_TRUE(IsDebugLogFileOpen());
  EXPECT_EQ(ReadAll(names_[index0]), Header(number0));
  // The size counter already includes the header, so it does not start at zero for a new file.
  EXPECT_EQ(DebugLogFileSize(), static_cast<int32_t>(Header(number0).size()));

  CapturedOutput out;
  DebugOptions.SendOutputDebugString = false;  // the file still gets the line
  LogDebugMessage("first");
  DebugOptions.SendOutputDebugString = true;
  EXPECT_TRUE(out.Lines().empty());
  // Setting the counter spares writing 50 MB. At exactly 50,000,000 the next line still goes into
  // the same file, and that line pushes the counter over the limit for the message after it.
  SetDebugLogFileSize(50000000);
  LogDebugMessage("still first file");  // not greater than the limit yet
  const std::string first = ReadAll(names_[index0]);
  EXPECT_NE(first.find("; first\r\n"), std::string::npos);
  EXPECT_NE(first.find("; still first file\r\n"), std::string::npos);

  LogDebugMessage("second file");  // the counter passed 50,000,000
  // Index 9 is followed by 0, so the ten names are used in a ring.
  const int32_t index1 = (index0 + 1) % 10;
  EXPECT_EQ(DebugLogFileIndex(), index1);
  const std::string second = ReadAll(names_[index1]);
  EXPECT_EQ(second.substr(0, Header(number0 + 1).size()), Header(number0 + 1));
  EXPECT_NE(second.find("; second file\r\n"), std::string::npos);
  EXPECT_EQ(ReadAll(names_[index0]), first) << "the old file is left as it was";

  // Each pass puts the counter one above the limit, so each message opens the next file. Ten steps
  // lead the index back to index1, while the number climbs from number0 + 1 to number0 + 11.
  for (int i = 0; i < 10; ++i) {
    SetDebugLogFileSize(50000001);
    LogDebugMessage("next");
  }
  EXPECT_EQ(DebugLogFileIndex(), index1) << "the index cycles 0 to 9";
  EXPECT_EQ(DebugLogFileNumber(), number0 + 11) << "the number goes on";
  // The reused file starts with the new header, so its old content was replaced and not appended
  // to.
  EXPECT_EQ(ReadAll(names_[index1]).substr(0, Header(number0 + 11).size()), Header(number0 + 11));
}

TEST_F(DebugLogFile, FailedOpenLeavesTheLogClosed) {
  std::array<std::string, 10> missing;
  // The parent folders do not exist, so the open must fail. All ten names are equal, so the
  // expected message does not depend on the current index.
  for (auto& n : missing) n = (dir_.path() / "no" / "such" / "Debug.log").string();
  SetDebugLogFileNames(missing);
  CapturedOutput out;
  OpenDebugLogFile();
  EXPECT_FALSE(IsDebugLogFileOpen());
  EXPECT_EQ(TextOf(out.Last()),
            "Cannot open debug file(" + missing[0] + "): Exception: CreateFile failed: 2");
  LogDebugMessage("still shown");
  EXPECT_EQ(TextOf(out.Last()), "still shown");
}

TEST(DebugLogFileNames, WithAndWithoutExtension) {
  // The dot in the folder name is not taken for an extension, so the digit goes to the very end.
  const auto plain = MakeDebugLogFileNames("/logs.d/Debug");
  EXPECT_EQ(plain[3], "/logs.d/Debug3");
  // Only the last dot starts the extension: the 9 goes in front of ".log", not after "a".
  EXPECT_EQ(MakeDebugLogFileNames("a.b.log")[9], "a.b9.log");
}

TEST(DebugLog, WithoutSettingsNoFileIsWritten) {
  TempDir dir;
  const fs::path cwd = fs::current_path();
  // With the empty folder as working directory, a log file created under a relative name would
  // show up in it.
  fs::current_path(dir.path());
  const int32_t number = DebugLogFileNumber();
  for (int i = 0; i < 3; ++i) LogDebugMessage("line");
  // Goes back before dir is destroyed, so the process does not stay in a deleted folder.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(IsDebugLogFileOpen());
  EXPECT_EQ(DebugLogFileNumber(), number);
  EXPECT_TRUE(fs::is_directory(ProgramDataDir()));
  EXPECT_EQ(ProgramDataDir(), ProgramDir());
}

TEST(DebugLog, DeleteLogFoldersRemovesOnlyZqFiles) {
  TempDir dir;
  const fs::path& d = dir.path();
  fs::create_directories(d / "sub1");
  fs::create_directories(d / "sub2");
  fs::create_directories(d / "sub3" / "nested");
  // The set covers an upper-case extension, the bare ".zq", a file at the top level and one a
  // level too deep, beside files that must stay.
  for (const char* f :
       {"sub1/a.zqd", "sub1/b.txt", "sub1/C.ZQE", "sub2/x.zq", "r.zqx", "keep.log", "sub3/nested/deep.zqd"})
    std::ofstream(d / f) << "x";
  DeleteLogFolders(d.string() + "/");
  EXPECT_FALSE(fs::exists(d / "sub1/a.zqd"));
  EXPECT_FALSE(fs::exists(d / "sub1/C.ZQE"));
  EXPECT_TRUE(fs::exists(d / "sub1/b.txt"));
  EXPECT_FALSE(fs::exists(d / "sub2")) << "emptied folders go";
  EXPECT_FALSE(fs::exists(d / "r.zqx")) << "files directly in the path too";
  EXPECT_TRUE(fs::exists(d / "keep.log"));
  EXPECT_TRUE(fs::exists(d / "sub3/nested/deep.zqd")) << "one level only";
  DeleteLogFolders((d / "missing").string());  // nothing, no error
}

// A link is deleted like any matching file, but never followed: neither a
// linked file nor the files of a linked folder elsewhere are touched.
TEST(DebugLog, DeleteLogFoldersRemovesLinksButNothingTheyPointTo) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(logs / "sub");
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "target.zqd") << "x";
  fs::create_symlink(elsewhere / "target.zqd", logs / "sub" / "link.zqd");
  fs::create_directory_symlink(elsewhere, logs / "linked");
  DeleteLogFolders(logs.string());
  // symlink_status looks at the link itself. A plain exists would follow it and also answer false
  // for a link left behind without its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(logs / "sub" / "link.zqd")));
  EXPECT_TRUE(fs::exists(elsewhere / "target.zqd"));
  // The folder link stays in place as well. Had it been entered, target.zqd would have been
  // deleted.
  EXPECT_TRUE(fs::exists(fs::symlink_status(logs / "linked")));
}

}  // namespace
}  // namespace duzudora
