/*
 * Tests a user list that is kept in memory and saved as text lines holding a name, a digest and a
 * role letter. Most tests plant a file, construct a manager over it, call it, and then compare the
 * file, the log and the password checks. Loading also accepts lines with a plain password, which
 * are turned into digests when saved. When loading yields no user, the first administrator is made
 * from an initial password. That password and the default path are static state shared by the
 * managers, so tests that change them must do so before construction and put them back.
 */
#include "main/lib/base/users/user_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "main/lib/base/utils/md5/cmd5.h"
#include "tests/main/lib/base/log_capture.h"

namespace zqlib {
namespace {

using testing_support::LogCapture;
using testing_support::LogLine;
using testing_support::TempFolder;

// Builds the expected digest text with the manager's own ComputeDigest, which fills the caller's
// 16 bytes and returns them so that the calls can be nested. The name is part of the digest, so
// the same password gives different text for another user.
std::string DigestHex(const std::string& name, const std::string& password) {
  uint8_t digest[16];
  return CMD5::DigestToHex(CUserManager::ComputeDigest(digest, name, password));
}

// Copies the text byte by byte without adding a terminator, so an import sees exactly these bytes,
// with or without a final line feed.
std::shared_ptr<CBinData> Buffer(const std::string& text) {
  return std::make_shared<CBinData>(std::vector<uint8_t>(text.begin(), text.end()));
}

std::string Text(const std::shared_ptr<CBinData>& data) {
  return std::string(data->Data(), data->Data() + data->Size());
}

// Provides a private folder, a log capture and a known initial password for each test. The
// password is static, so TearDown clears it to keep it from reaching tests outside this fixture.
class UserManagerTest : public testing::Test {
 protected:
  void SetUp() override { CUserManager::SetInitialAdminPassword("Init!Pass"); }
  void TearDown() override { CUserManager::SetInitialAdminPassword(""); }

  void WriteFile(const std::string& text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string ReadFile() const { return ReadFile(path_); }
  // Saves replace the file, so an unchanged inode and time mean no write.
  struct Stamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const Stamp& o) const {
      return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
             modified.tv_nsec == o.modified.tv_nsec;
    }
  };
  // A missing file gives a zeroed stamp, which differs from that of an existing file.
  Stamp FileStamp() const {
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_mtim};
  }
  // Keeps just the permission bits. A missing file gives 0, which cannot be mistaken for the
  // expected 0600.
  unsigned FileMode() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
  }
  // Sorted because the directory iterator promises no order. Comparing the full listing shows that
  // a save leaves no temporary file behind.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_.Path()))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Looks for an exact match of level and text anywhere in the log, so the order of messages and
  // unrelated lines do not matter.
  bool Logged(const LogLine& line) const {
    return std::find(log_.Lines().begin(), log_.Lines().end(), line) != log_.Lines().end();
  }

  LogCapture log_;
  TempFolder folder_;
  std::string path_ = folder_.File("users.db");
};

// The constructor itself saves the new administrator. The file can therefore be checked while the
// manager is still alive: role 4 is written as "a", the password appears only as a digest, and the
// file is readable and writable by its owner alone.
TEST_F(UserManagerTest, NoFileGivesTheFirstAdministratorAsADigestLine) {
  CUserManager users(path_);
  const auto list = users.GetUsers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "admin");
  EXPECT_EQ(list[0].role, 4u);
  EXPECT_TRUE(users.CheckPassword("admin", "Init!Pass"));
  EXPECT_FALSE(users.CheckPassword("admin", "init!pass"));
  EXPECT_EQ(ReadFile(), "admin:" + DigestHex("admin", "Init!Pass") + ":a\n");
  EXPECT_EQ(ReadFile().find("Init!Pass"), std::string::npos);
  EXPECT_EQ(FileMode(), 0600u);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"users.db"});
}

TEST_F(UserManagerTest, WithoutAnInitialPasswordNoAdministratorIsMade) {
  CUserManager::SetInitialAdminPassword("");
  // The variable is a second source of the password, so it has to be cleared too, or the
  // environment of the test run could create an administrator.
  unsetenv(CUserManager::kInitialAdminPasswordVariable);
  {
    CUserManager users(path_);
    EXPECT_TRUE(users.GetUsers().empty());
    ASSERT_FALSE(log_.Lines().empty());
    EXPECT_NE(log_.Lines().back().second.find("ZQLIB_INITIAL_ADMIN_PASSWORD"), std::string::npos);
  }
  // An empty list is not written on construction or on destruction, so no file appears.
  EXPECT_FALSE(std::filesystem::exists(path_));

  // The environment variable gives it when nothing was set.
  setenv(CUserManager::kInitialAdminPasswordVariable, "FromEnv", 1);
  CUserManager users(path_);
  // The variable is read during construction, so removing it now does not affect the manager.
  unsetenv(CUserManager::kInitialAdminPasswordVariable);
  EXPECT_TRUE(users.CheckPassword("admin", "FromEnv"));
}

// One kind of line is name, digest, role; the other is name, "*", role, password. In names, a
// colon and non-ASCII bytes are written as percent codes, so that a name such as "na:me" does not
// split into two fields.
TEST_F(UserManagerTest, ReadsBothLineKindsAndRewritesPasswordLinesAsDigests) {
  const std::string oddName = "na:me\xC3\xA4";
  WriteFile("admin:*:a:secret\r\n" + std::string("na%3Ame%C3%A4:") + DigestHex(oddName, "pw2") + ":u\r\n" +
            "a line without fields\r\n"
            "weird:1:2:3:4\r\n"
            "q:*:?:\r\n"
            "last:*:o:lastpw\n");
  CUserManager users(path_);
  const auto list = users.GetUsers();
  // Six lines give four users: the line without a colon and the one with five fields are dropped.
  // An empty password, as for "q", is valid, and "?" gives role 0.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "admin");
  EXPECT_EQ(list[1].name, oddName);
  EXPECT_EQ(list[2].name, "q");
  EXPECT_EQ(list[3].name, "last");
  EXPECT_EQ(list[0].role, 4u);
  EXPECT_EQ(list[1].role, 2u);
  EXPECT_EQ(list[2].role, 0u);
  EXPECT_EQ(list[3].role, 3u);
  EXPECT_TRUE(users.CheckPassword("admin", "secret"));
  EXPECT_TRUE(users.CheckPassword(oddName, "pw2"));
  EXPECT_TRUE(users.CheckPassword("q", ""));
  EXPECT_TRUE(users.CheckPassword("last", "lastpw"));

  // The line without a colon is reported by its position, counted from 1, the other by its name.
  EXPECT_TRUE(Logged({1, "[UserDB] Invalid line in user file: line 3"}));
  EXPECT_TRUE(Logged({1, "[UserDB] Invalid line in user file: weird"}));

  // Loading alone has rewritten the file: plain passwords became digests, CR LF became LF, and the
  // invalid lines are gone. The order of the users is kept.
  const std::string file = ReadFile();
  EXPECT_EQ(file, "admin:" + DigestHex("admin", "secret") + ":a\n" +
                      "na%3Ame%C3%A4:" + DigestHex(oddName, "pw2") + ":u\n" + "q:" + DigestHex("q", "") +
                      ":?\n" + "last:" + DigestHex("last", "lastpw") + ":o\n");
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_EQ(file.find("lastpw"), std::string::npos);
  EXPECT_EQ(FileMode(), 0600u);
}

TEST_F(UserManagerTest, ALastLineWithoutALineFeedIsReadAndKept) {
  const std::string f = "f:" + DigestHex("f", "x") + ":o\n";
  const std::string g = "g:" + DigestHex("g", "y") + ":u";
  const std::string gSaved = g + "\n";
  const std::string hSaved = "h:" + DigestHex("h", "pw") + ":a\n";
  struct Case {
    std::string file;
    std::string user, password, saved;
  };
  const Case cases[] = {
      {f + g, "g", "y", f + gSaved},
      {f + "h:*:a:pw", "h", "pw", f + hSaved},
      {f + "h:*:a:pw\r", "h", "pw", f + hSaved},  // the carriage return goes as on any other line
      {g, "g", "y", gSaved},                      // the only user, with no administrator to fall back on
  };
  // Without an initial password a lost last line cannot be hidden by a new administrator.
  CUserManager::SetInitialAdminPassword("");
  unsetenv(CUserManager::kInitialAdminPasswordVariable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(c.file);
    {
      CUserManager users(path_);
      // rfind(f, 0) == 0 tests whether the file starts with f's line. If so there are two users,
      // otherwise just the one under test.
      ASSERT_EQ(users.GetUsers().size(), c.file.rfind(f, 0) == 0 ? 2u : 1u);
      EXPECT_EQ(users.GetUsers().back().name, c.user);
      EXPECT_TRUE(users.CheckPassword(c.user, c.password));
    }
    EXPECT_EQ(ReadFile(), c.saved);  // the teardown's save ends the line
    CUserManager again(path_);
    EXPECT_TRUE(again.CheckPassword(c.user, c.password));
  }

  // A digest line cut short is still no line.
  WriteFile(f + g.substr(0, 20));
  {
    CUserManager users(path_);
    ASSERT_EQ(users.GetUsers().size(), 1u);
    EXPECT_EQ(users.GetUsers()[0].name, "f");
  }
  EXPECT_TRUE(Logged({1, "[UserDB] Invalid line in user file: g"}));

  CUserManager users(path_);
  // Imports follow the same rule for a last line without a line feed. They replace the list
  // instead of adding to it, as the single user after the next import shows.
  users.ImportUsers(Buffer(f + g));
  ASSERT_EQ(users.GetUsers().size(), 2u);
  EXPECT_TRUE(users.CheckPassword("g", "y"));
  users.ImportUsers(Buffer("zed:*:u:zz"));
  ASSERT_EQ(users.GetUsers().size(), 1u);
  EXPECT_TRUE(users.CheckPassword("zed", "zz"));
  EXPECT_EQ(Text(users.ExportUsers()), "zed:" + DigestHex("zed", "zz") + ":u\n");
}

// The digest field must be exactly 32 hex digits. The 31 and 33 digit lines test both sides of
// that limit, and the "zz" line has the right length but wrong characters.
TEST_F(UserManagerTest, AMalformedDigestMakesTheLineInvalid) {
  const std::string good = DigestHex("bob", "pw");
  WriteFile("bob:" + good + ":u\n" +
            "admin::a\n"  // empty digest
            "eve:" +
            good.substr(0, 31) + ":a\n" +             // one digit short
            "mal:" + good + "0:a\n" +                 // one digit more
            "zed:" + good.substr(0, 30) + "zz:a\n" +  // not hex
            "sec:ret password here:a\n" + good + "\n");
  CUserManager users(path_);
  const auto list = users.GetUsers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "bob");
  for (const char* name : {"admin", "eve", "mal", "zed", "sec"}) {
    // If a bad line were kept with an unfilled digest, 16 zero bytes would log that user in. The
    // check must fail for each of these names.
    uint8_t none[16] = {};
    EXPECT_FALSE(users.CheckDigest(name, none)) << name << " takes 16 zero bytes";
  }
  // An invalid line is shown by its name, or by its number when it has no
  // ':' and so may be a password or a digest.
  for (const char* shown : {"admin", "eve", "mal", "zed", "sec", "line 7"})
    EXPECT_TRUE(Logged({1, std::string("[UserDB] Invalid line in user file: ") + shown})) << shown;
  // The rejected text may itself be a password or a digest, so neither may show up in the log.
  for (const auto& l : log_.Lines()) {
    EXPECT_EQ(l.second.find("password here"), std::string::npos) << l.second;
    EXPECT_EQ(l.second.find(good), std::string::npos) << l.second;
  }
}

TEST_F(UserManagerTest, ANameWithANulHasTheDigestOfItsTextUpToTheNul) {
  // The salted text's bytes after the NUL count as zeros, as in files that
  // other programs wrote for such a name.
  const std::string name("a\0b", 3);
  const std::string salted = CUserManager::SaltedText(name, "pw");
  // Builds the expected input by hand: "a" padded with zeros to the length of the salted text.
  // That text has 3 name bytes, 19 fixed bytes and 2 password bytes, 24 in total.
  std::string read = "a";
  read.resize(salted.size(), '\0');
  uint8_t expected[16];
  const std::string hex = CMD5::DigestToHex(Md5DigestBuffer(read.data(), read.size(), expected));
  EXPECT_EQ(hex, "dc723d2e14259601eebc6a358ab9d212");  // md5 of "a" and 23 zero bytes
  EXPECT_EQ(DigestHex(name, "pw"), hex);

  WriteFile("a%00b:" + hex + ":u\n");
  CUserManager users(path_);
  EXPECT_TRUE(users.CheckPassword(name, "pw"));
  // Nothing after the NUL is read, so for such a name only the password's
  // length is checked.
  EXPECT_TRUE(users.CheckPassword(name, "xy"));
  // One more password byte makes the hashed text 25 bytes long, which changes the digest.
  EXPECT_FALSE(users.CheckPassword(name, "pwd"));
}

TEST_F(UserManagerTest, NothingHandsOutAPasswordAndChecksWriteNothing) {
  CUserManager users(path_);
  ASSERT_TRUE(users.AddUser("bob", "hunter2", 2));
  // Taken after AddUser has saved, so a later difference could come only from the reads and checks
  // below.
  const Stamp before = FileStamp();

  const UserRecord bob = users.GetUser("bob");
  EXPECT_EQ(bob.name, "bob");
  // Even right after AddUser received the plain password, the record offers only the digest.
  EXPECT_FALSE(bob.passwordKnown);
  EXPECT_EQ(bob.password, "");
  EXPECT_EQ(CMD5::DigestToHex(bob.digest), DigestHex("bob", "hunter2"));
  for (const auto& u : users.GetUsers()) {
    EXPECT_FALSE(u.passwordKnown);
    EXPECT_TRUE(u.password.empty());
  }
  const std::string exported = Text(users.ExportUsers());
  EXPECT_EQ(exported, ReadFile());
  EXPECT_EQ(exported.find("hunter2"), std::string::npos);

  // An unknown name gives an empty record with role 0, not an error. Callers have to look at the
  // name to tell the difference.
  const UserRecord nobody = users.GetUser("nobody");
  EXPECT_EQ(nobody.name, "");
  EXPECT_EQ(nobody.role, 0u);

  EXPECT_TRUE(users.CheckPassword("bob", "hunter2"));
  EXPECT_FALSE(users.CheckPassword("bob", "hunter3"));
  EXPECT_FALSE(users.CheckPassword("nobody", "hunter2"));
  uint8_t digest[16];
  // This call also fills the digest used by the two checks after it, so it has to come first.
  EXPECT_TRUE(users.CheckDigest("bob", CUserManager::ComputeDigest(digest, "bob", "hunter2")));
  EXPECT_TRUE(users.CheckDigestUnlocked("bob", digest));
  EXPECT_FALSE(users.CheckDigest("admin", digest));
  EXPECT_TRUE(before == FileStamp());
  // Pins the exact text that is hashed. Changing it would make the digests in existing files
  // useless.
  EXPECT_EQ(CUserManager::SaltedText("n", "p"), "n:Mabreky Grain (q):p");
}

TEST_F(UserManagerTest, ImportOfAnExportGivesTheListBack) {
  CUserManager users(path_);
  users.AddUser("b:x", "p1", 1);
  // Role 7 has no letter of its own, which makes it the one value that does not survive the round
  // trip.
  users.AddUser("c", "p2", 7);
  // Both are taken before the next import replaces the list, and serve as the reference for
  // getting it back.
  const auto exported = users.ExportUsers();
  const auto list = users.GetUsers();

  users.ImportUsers(Buffer("zed:*:u:zz\n"));
  ASSERT_EQ(users.GetUsers().size(), 1u);
  EXPECT_TRUE(users.CheckPassword("zed", "zz"));
  // The imported plain password is already a digest in the file, because the import saves the
  // list.
  EXPECT_EQ(ReadFile().find("zz"), std::string::npos);

  users.ImportUsers(exported);
  const auto back = users.GetUsers();
  ASSERT_EQ(back.size(), list.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].name, list[i].name);
    EXPECT_EQ(back[i].role, list[i].role == 7 ? 0u : list[i].role);  // role 7 is written "?"
    EXPECT_EQ(0, std::memcmp(back[i].digest, list[i].digest, 16));
  }
  EXPECT_EQ(ReadFile(), Text(exported));
  EXPECT_TRUE(users.CheckPassword("b:x", "p1"));

  // A buffer keeps the CR of its line ends in the last field.
  const auto crlf = Buffer("u:*:a:pw\r\n");
  users.ImportUsers(crlf);
  // A file differs here: there the carriage return is removed before the fields are split, so the
  // same line would give the password "pw".
  EXPECT_TRUE(users.CheckPassword("u", "pw\r"));
  EXPECT_FALSE(users.CheckPassword("u", "pw"));

  // An empty import falls back to the first administrator.
  users.ImportUsers(Buffer(""));
  ASSERT_EQ(users.GetUsers().size(), 1u);
  EXPECT_TRUE(users.CheckPassword("admin", "Init!Pass"));
}

// The results tell whether the user was found or added, not whether something was written: setting
// an equal role or password returns true but leaves the file alone.
TEST_F(UserManagerTest, ChangesAndWhatTheyWrite) {
  CUserManager users(path_);
  Stamp stamp = FileStamp();
  EXPECT_FALSE(users.AddUser("admin", "other", 1));
  EXPECT_TRUE(stamp == FileStamp());

  EXPECT_TRUE(users.SetRole("admin", 4));  // same role: nothing written
  EXPECT_TRUE(stamp == FileStamp());
  EXPECT_FALSE(users.SetRole("nobody", 1));
  // An unknown role number is accepted and saved as "?", which loads as 0.
  EXPECT_TRUE(users.SetRole("admin", 7));
  EXPECT_NE(ReadFile().find(":?\n"), std::string::npos);

  EXPECT_TRUE(users.SetPassword("admin", "new"));
  EXPECT_TRUE(users.CheckPassword("admin", "new"));
  EXPECT_FALSE(users.CheckPassword("admin", "Init!Pass"));
  // The stamp is taken again because the role and password changes above have replaced the file.
  stamp = FileStamp();
  EXPECT_TRUE(users.SetPassword("admin", "new"));  // unchanged: nothing written
  EXPECT_TRUE(stamp == FileStamp());
  EXPECT_FALSE(users.SetPassword("nobody", "x"));

  EXPECT_FALSE(users.DeleteUser("nobody"));
  EXPECT_TRUE(users.DeleteUser("admin"));
  // Deleting the last user leaves the list empty. The administrator comes back only through the
  // explicit reset below.
  EXPECT_TRUE(users.GetUsers().empty());
  EXPECT_EQ(ReadFile(), "");

  users.ResetUsers();
  EXPECT_TRUE(users.CheckPassword("admin", "Init!Pass"));
}

// Loading keeps records that share a name, but a lookup stops at the first one.
TEST_F(UserManagerTest, DuplicatesAndRoles) {
  WriteFile("d:" + DigestHex("d", "1") + ":x\n" + "e:" + DigestHex("e", "2") + ":u\n" +
            "d:" + DigestHex("d", "3") + ":z\n");
  CUserManager users(path_);
  ASSERT_EQ(users.GetUsers().size(), 3u);
  EXPECT_TRUE(users.CheckPassword("d", "1"));  // the first record of a name counts
  EXPECT_FALSE(users.CheckPassword("d", "3"));
  // The letter "z" is not a known role and gives 0 without making the line invalid.
  EXPECT_EQ(users.GetUsers()[2].role, 0u);
  // Removes both records of the name. If only the first went, the second would take over and its
  // password would start to work.
  EXPECT_TRUE(users.DeleteUser("d"));
  ASSERT_EQ(users.GetUsers().size(), 1u);
  EXPECT_EQ(ReadFile(), "e:" + DigestHex("e", "2") + ":u\n");
}

// Neither loading nor destroying the manager may touch a file that already has the saved form. The
// stamp is compared after the inner scope so that the destructor is covered too.
TEST_F(UserManagerTest, AnUnchangedListIsNotRewritten) {
  const std::string text = "f:" + DigestHex("f", "x") + ":o\n";
  WriteFile(text);
  const Stamp stamp = FileStamp();
  {
    CUserManager users(path_);
    EXPECT_TRUE(users.CheckPassword("f", "x"));
  }
  EXPECT_TRUE(stamp == FileStamp());
  EXPECT_EQ(ReadFile(), text);
}

// Lines that cannot be read are not carried over: once no valid user is left, the new
// administrator's line is the whole file.
TEST_F(UserManagerTest, AFileWithoutAValidLineIsReplacedByTheFirstAdministrator) {
  WriteFile("garbage\nmore garbage\n");
  CUserManager users(path_);
  EXPECT_TRUE(users.CheckPassword("admin", "Init!Pass"));
  EXPECT_EQ(ReadFile(), "admin:" + DigestHex("admin", "Init!Pass") + ":a\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"users.db"});
  EXPECT_TRUE(Logged({1, "[UserDB] Invalid line in user file: line 1"}));
  EXPECT_TRUE(Logged({1, "[UserDB] Invalid line in user file: line 2"}));
}

TEST_F(UserManagerTest, AFailedSaveIsLoggedAndTriedAgain) {
  const std::string folder = folder_.File("later");
  const std::string path = folder + "/users.db";
  // The folder does not exist yet, so the save in the constructor fails. The administrator still
  // exists in memory and can log in.
  CUserManager users(path);
  EXPECT_TRUE(Logged({1, "[UserDB] Failed to export users to database!"}));
  EXPECT_TRUE(users.CheckPassword("admin", "Init!Pass"));
  std::filesystem::create_directory(folder);
  // This save writes the full list, so the administrator whose first save failed reaches the file
  // together with the new user.
  EXPECT_TRUE(users.AddUser("g", "pg", 2));
  EXPECT_EQ(ReadFile(path),
            "admin:" + DigestHex("admin", "Init!Pass") + ":a\n" + "g:" + DigestHex("g", "pg") + ":u\n");
  // A single entry means that neither the failed save nor the good one left a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
            1);
}

// Each thread adds names of its own, so no AddUser is refused as a duplicate, and a lost update
// shows up as a missing user.
TEST_F(UserManagerTest, ConcurrentCallersAllLand) {
  CUserManager users(path_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&users, t] {
      for (int i = 0; i < 10; ++i) {
        const std::string name = "u" + std::to_string(t) + "_" + std::to_string(i);
        users.AddUser(name, name, 2);
        users.CheckPassword(name, name);
      }
    });
  for (auto& th : threads) th.join();
  // Four threads with ten users each, plus the first administrator, make 41.
  EXPECT_EQ(users.GetUsers().size(), 41u);
  // Reads the file while the first manager still exists, so the additions must have been saved as
  // they were made and not at destruction.
  CUserManager reread(path_);
  EXPECT_EQ(reread.GetUsers().size(), 41u);
  EXPECT_TRUE(reread.CheckPassword("u3_9", "u3_9"));
}

TEST_F(UserManagerTest, TheRepositoryCreatesItOverTheDefaultPath) {
  EXPECT_EQ(std::string(CUserManager::kDefaultPath), "users.db");
  const std::string before = CUserManager::DefaultPath();
  // Set before the first Get, which creates the manager, and restored straight after. The path
  // check below shows that the manager keeps the one it was created with.
  CUserManager::SetDefaultPath(path_);
  auto* users = CComponentRepository::Instance().Get<CUserManager>();
  CUserManager::SetDefaultPath(before);
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->Path(), path_);
  EXPECT_TRUE(users->CheckPassword("admin", "Init!Pass"));
  // The components are torn down here, while the temporary folder still exists. The file must hold
  // the same single line afterwards.
  testing_support::TearDownComponents();
  EXPECT_EQ(ReadFile(), "admin:" + DigestHex("admin", "Init!Pass") + ":a\n");
}

}  // namespace
}  // namespace zqlib
