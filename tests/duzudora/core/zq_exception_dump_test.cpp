/*
 * Turns exceptions into encrypted dump files and reads them back, then checks which halves of a
 * key pair a key file yields. The fixture freezes the local clock and installs the public half; a
 * test then sets ExceptionDumpFolder, calls DumpException, which hands the file name back through
 * its first argument, and opens that file with the full pair. Folder, clock and key pair are
 * process-wide state, so SetUp has to run before each dump, and TearDown puts the clock back and
 * clears the folder. The key file tests build on the same fixture and directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_exception_dump.h"
#include "duzudora/core/zq_keys.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/win/win_system_time.h"
#include "duzudora/platform/win/win_thread.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

// The pair is generated on the first call and shared from then on, as making RSA keys is slow.
// Every caller must see the same pair, or Load could not open what the installed public half
// encrypted.
const TZQCrypKey& TestPair() {
  static const TZQCrypKey key = [] {
    TZQRSA pair(false);
    return TZQCrypKey{pair.PublicKey(), pair.PrivateKey()};
  }();
  return key;
}

class ExceptionDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs and neighbouring tests out of each other's
    // files. The remove_all below clears leftovers of an earlier process that had the same id.
    dir_ = fs::temp_directory_path() / ("zqe_dumps_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    DebugOptions.SendOutputDebugString = true;
    SetCallStackInfoAvailable(true);
    SetDataKeyPair(TZQCrypKey{TestPair().FPublic, {}});  // dumps need only the public half
    clock_ = std::make_shared<ManualSystemTime>();
    SYSTEMTIME t;
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 4;
    clock_->SetLocalTime(t);
    // The call returns the source it replaces, which TearDown needs to undo the frozen clock.
    previousClock_ = SetSystemTimeSource(clock_);
  }
  void TearDown() override {
    SetSystemTimeSource(previousClock_);
    ExceptionDumpFolder.clear();
    fs::remove_all(dir_);
  }
  // The dump path without suffix and extension, built from the frozen clock as yymmdd_hh-mm-ss: 7
  // March 2026, 9:05:04 gives 260307_09-05-04. It has to change together with the time in SetUp.
  std::string Base() const { return (dir_ / "260307_09-05-04").string(); }
  size_t FileCount() const {
    std::error_code ec;
    // A directory_iterator on a missing folder would throw, so a folder that was never created
    // counts as 0 files.
    return fs::exists(dir_)
               ? static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()))
               : 0;
  }
  static IZQDataPtr Load(const std::string& name) { return LoadZQDataFromEncryptedFile(name, TestPair()); }

  fs::path dir_;
  std::shared_ptr<ManualSystemTime> clock_;
  std::shared_ptr<SystemTimeSource> previousClock_;
};

// With an empty folder setting dumping is off. The name starts as "stale" to show that the output
// argument is cleared even when nothing is written.
TEST_F(ExceptionDumpTest, NoFolderNoFileNoLogLine) {
  TDebugOutputCapture log;
  std::string name = "stale";
  DumpException(name, EAccessViolation("Access violation"));
  EXPECT_EQ(name, "");
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(GetExceptionDumpFileName(), "");
  EXPECT_FALSE(WriteExceptionDump(nullptr, "x.zqe"));
}

TEST_F(ExceptionDumpTest, DumpHoldsTheSixItemsAndOpensOnlyWithThePrivateHalf) {
  // Neither level exists yet, so the dump has to create the whole path.
  ExceptionDumpFolder = (dir_ / "nested" / "folder").string();
  // Later tests on this thread expect its own name back.
  struct TNameBack {
    // The initialiser reads the name when nameBack is constructed, so nameBack must stand before
    // the renaming to "Dumper". Its destructor also runs when an ASSERT leaves the test early.
    std::string name = GetCurrentThreadName();
    ~TNameBack() { SetCurrentThreadName(name, {TZQThreadNameFlag::tnDontDebugPrintName}); }
  } nameBack;
  SetCurrentThreadName("Dumper");
  TDebugOutputCapture log;
  std::string name;
  try {
    throw EOutOfMemory("Out of memory");
  } catch (const std::exception& e) {
    // Here e is only a std::exception reference, so the EOutOfMemory in the log line and in the
    // dump must come from the dynamic type.
    DumpException(name, e);
  }
  ASSERT_EQ(name, (dir_ / "nested" / "folder" / "260307_09-05-04.zqe").string());
  EXPECT_NE(log.Take().find("Exception (EOutOfMemory: Out of memory) dump file created (" + name + ")."),
            std::string::npos);

  IZQDataPtr dump = Load(name);
  // Comparing vectors checks the order of the items as well as their names.
  EXPECT_EQ(dump->GetNames(), (std::vector<std::string>{"DateTime", "FileDescription", "FileVersion",
                                                        "ThreadID", "ThreadName", "ExceptionStack"}));
  EXPECT_EQ(dump->GetDataTypeByName("DateTime"), TZQDataType::dtUTCTime);
  EXPECT_EQ(dump->GetDataTypeByName("FileDescription"), TZQDataType::dtText);
  EXPECT_EQ(dump->ReadInteger("ThreadID", 0), static_cast<int32_t>(GetCurrentThreadId()));
  EXPECT_EQ(dump->ReadText("ThreadName", u""), u"Dumper");
  const std::vector<std::u16string> lines = dump->GetZQData("ExceptionStack")->ReadTexts();
  ASSERT_GE(lines.size(), 2u) << "message and stack";
  EXPECT_EQ(lines[0], u"EOutOfMemory: Out of memory");

  // The public half encrypts but cannot decrypt, so loading must throw instead of returning
  // partial data.
  IZQDataPtr target = CreateZQData();
  TZQCrypKey publicOnly{TestPair().FPublic, {}};
  EXPECT_THROW(target->LoadFromEncryptedFile(name, publicOnly), EZQDataException);
}

// Suffixes start at 2: with the plain name and (2) taken, the dump goes to (3).
TEST_F(ExceptionDumpTest, TakenNamesGetTheNextSuffix) {
  ExceptionDumpFolder = dir_.string();
  fs::create_directories(dir_);
  for (const std::string& taken : {Base() + ".zqe", Base() + "(2).zqe"}) std::ofstream(taken) << "keep";
  std::string name;
  DumpException(name, EInvalidPointer("Invalid pointer operation"));
  EXPECT_EQ(name, Base() + "(3).zqe");
  std::ifstream first(Base() + ".zqe");
  std::string kept;
  first >> kept;
  EXPECT_EQ(kept, "keep") << "an existing dump is never overwritten";
}

// An item count of 1 means the message alone, more than 1 means message plus stack lines. The
// record of what was already dumped is kept per thread, so the same error object gives a stack,
// then none, then a stack again on a new thread.
TEST_F(ExceptionDumpTest, StackLinesOnlyInTheThreadsFirstDumpOfOneException) {
  ExceptionDumpFolder = dir_.string();
  const EAccessViolation error("Access violation at address 0");
  std::string first, second, other;
  DumpException(first, error);
  DumpException(second, error);
  std::thread([&] { DumpException(other, error); }).join();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_FALSE(other.empty());
  EXPECT_GT(Load(first)->GetZQData("ExceptionStack")->GetCount(), 1);
  EXPECT_EQ(Load(second)->GetZQData("ExceptionStack")->GetCount(), 1);
  EXPECT_GT(Load(other)->GetZQData("ExceptionStack")->GetCount(), 1);

  // Another exception carries its stack again.
  const EAccessViolation next("Access violation at address 4");
  std::string third;
  DumpException(third, next);
  EXPECT_GT(Load(third)->GetZQData("ExceptionStack")->GetCount(), 1);
}

// The frozen clock gives all six threads the same base name, so only the choice of suffix can keep
// them apart.
TEST_F(ExceptionDumpTest, ConcurrentDumpsInOneSecondGetTheirOwnFiles) {
  ExceptionDumpFolder = dir_.string();
  constexpr int kThreads = 6;
  // Sized before the threads start, so the vector never reallocates and each thread writes its own
  // element without a lock.
  std::vector<std::string> names(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back(
        [&names, i] { DumpException(names[static_cast<size_t>(i)], EOutOfMemory("Out of memory")); });
  for (auto& t : threads) t.join();
  // The set drops duplicates, so its size reaches 6 only if no two threads got the same name.
  // Loading each file then shows that none was mixed with or cut short by another.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), static_cast<size_t>(kThreads));
  for (const std::string& name : names) EXPECT_EQ(Load(name)->GetCount(), 6) << name;
}

TEST_F(ExceptionDumpTest, FailedDumpLeavesNoFile) {
  ExceptionDumpFolder = dir_.string();
  // An empty pair replaces the public half from SetUp, which makes the encryption fail. The
  // failure must not escape DumpException: it shows up as an empty name and a log line.
  SetDataKeyPair(TZQCrypKey{});
  TDebugOutputCapture log;
  std::string name;
  DumpException(name, EOutOfMemory("Out of memory"));
  EXPECT_EQ(name, "");
  EXPECT_EQ(FileCount(), 0u);
  EXPECT_NE(log.Take().find("Cannot dump exception (EOutOfMemory: Out of memory) to file (" + Base() +
                            ".zqe): ERSAException: Error with RSA"),
            std::string::npos);
}

// ---- the key file --------------------------------------------------------------------

class KeyFileTest : public ExceptionDumpTest {
 protected:
  // Writes an unencrypted key file and returns its path. An empty private half is left out as an
  // item, not stored empty. The mode is set after saving, because the umask affects the mode of a
  // newly created file.
  std::string WriteKeyFile(const std::string& file, const TZQCrypKey& key, mode_t mode) {
    fs::create_directories(dir_);
    const std::string name = (dir_ / file).string();
    IZQDataPtr data = CreateZQData();
    data->WriteRawData("Public", std::span<const uint8_t>(key.FPublic));
    if (!key.FPrivate.empty()) data->WriteRawData("Private", std::span<const uint8_t>(key.FPrivate));
    data->SaveToFile(name);
    ::chmod(name.c_str(), mode);
    return name;
  }
};

TEST_F(KeyFileTest, PrivateHalfOnlyFromAFileOfItsOwnerAlone) {
  // A missing file is no error, it gives an empty pair.
  EXPECT_TRUE(ReadCrypKeyFile((dir_ / "absent.zqk").string()).FPublic.empty());

  const std::string own = WriteKeyFile("own.zqk", TestPair(), 0600);
  TZQCrypKey key = ReadCrypKeyFile(own);
  EXPECT_EQ(key.FPublic, TestPair().FPublic);
  EXPECT_EQ(key.FPrivate, TestPair().FPrivate);

  TDebugOutputCapture log;
  // Same content as own.zqk, but 0644 lets group and others read it. The public half is still
  // used, only the private one is dropped.
  const std::string shared = WriteKeyFile("shared.zqk", TestPair(), 0644);
  key = ReadCrypKeyFile(shared);
  EXPECT_EQ(key.FPublic, TestPair().FPublic);
  EXPECT_TRUE(key.FPrivate.empty());
  EXPECT_NE(log.Take().find("the private key is ignored"), std::string::npos);

  // Owner-only, but not ours: someone else could have put it there.
  if (::geteuid() == 0) {
    // Only root can give a file away, hence the check above. Root can read it despite mode 0600,
    // and that mode passed for own.zqk, so the owner alone is the reason to refuse the private
    // half.
    const std::string foreign = WriteKeyFile("foreign.zqk", TestPair(), 0600);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    key = ReadCrypKeyFile(foreign);
    EXPECT_EQ(key.FPublic, TestPair().FPublic);
    EXPECT_TRUE(key.FPrivate.empty());
    EXPECT_NE(log.Take().find("belongs to another user"), std::string::npos);
  }
  // A directory, or anything else that is no plain file, gives nothing.
  EXPECT_TRUE(ReadCrypKeyFile(dir_.string()).FPublic.empty());
  log.Take();

  // The whole path from configured file name to installed pair, where the private half must
  // survive. The name is cleared by hand at the end, since TearDown resets only the folder and the
  // clock.
  DataKeyPairFile = own;
  SetDataKeyPair(ReadCrypKeyFile(DataKeyPairFile));
  EXPECT_EQ(DataKeyPair().FPrivate, TestPair().FPrivate);
  DataKeyPairFile.clear();
}

}  // namespace
}  // namespace duzudora
