/*
 * Tests how a container is saved, loaded, dumped and shown, both as a plain file and in encrypted
 * form. Plain tests run in a folder of their own, alter a file's bytes or its surroundings, and
 * then look at the error text and at what the target container still holds. Encrypted tests share
 * key pairs made on first use and work mainly on byte arrays. Several tests replace process-wide
 * settings such as the writer, the dump name hook or TMPDIR, and have to restore them because
 * later tests in the same process use them too.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/crypto/cryvane2.h"
#include "duzudora/platform/shell/shell_execute.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

TBytes ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& name, const TBytes& bytes) {
  std::ofstream(name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// Returns the exception's message so that tests can compare exact wording. If nothing is raised,
// the fixed text fails that comparison; an exception not derived from std::exception passes
// through.
template <class F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Builds a new container on each call. Tests compare the bytes of separate Sample() calls, so the
// content must not include anything that varies from call to call.
IZQDataPtr Sample() {
  IZQDataPtr d = CreateZQData();
  d->WriteInteger("Count", 42);
  d->WriteString("Name", "camera");
  d->WriteZQData("Nested")->AddTexts(std::vector<std::string>{"one", "two"});
  return d;
}

// A fresh folder per test.
class ZQDataFileTest : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart. The folder is removed first because an
  // aborted run may have left files in it, which would upset the test that counts directory
  // entries.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zqdata_file_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The system's temporary folder is this test's folder while it lives.
  class OwnTempFolder {
   public:
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv changes the variable. If TMPDIR was not set, saved_ stays empty and the
    // destructor unsets the variable again.
    explicit OwnTempFolder(const fs::path& dir) {
      if (const char* previous = std::getenv("TMPDIR")) saved_ = previous;
      ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~OwnTempFolder() { saved_ ? ::setenv("TMPDIR", saved_->c_str(), 1) : ::unsetenv("TMPDIR"); }

   private:
    std::optional<std::string> saved_;
  };

  fs::path dir_;
};

// The stream of an empty container is the single terminator byte 0. Adler-32 starts with a=1 and
// b=0; after that byte a is still 1 and b is 0+1=1, giving 0x00010001, stored low byte first as 01
// 00 01 00.
TEST_F(ZQDataFileTest, EmptyContainerIsTerminatorAndChecksum) {
  const std::string file = Path("empty.zqd");
  CreateZQData()->SaveToFile(file);
  EXPECT_EQ(ReadBytes(file), (TBytes{0x00, 0x01, 0x00, 0x01, 0x00}));
  IZQDataPtr loaded = Sample();
  loaded->LoadFromFile(file);
  EXPECT_EQ(loaded->GetCount(), 0);
}

TEST_F(ZQDataFileTest, RoundTripInBothWriteModes) {
  for (bool writeThrough : {false, true}) {
    const std::string file = Path(writeThrough ? "through.zqd" : "plain.zqd");
    Sample()->SaveToFile(file, writeThrough);
    const TBytes bytes = ReadBytes(file);
    const TBytes stream = Sample()->SaveToBytes();
    // The file is the plain stream followed by a four-byte checksum over it. This is an ASSERT
    // because the comparisons below would read past the end of a shorter array.
    ASSERT_EQ(bytes.size(), stream.size() + 4);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), bytes.begin()));
    uint32_t sum = 0;
    std::memcpy(&sum, bytes.data() + stream.size(), 4);
    EXPECT_EQ(sum, Adler32(stream.data(), static_cast<int32_t>(stream.size())));

    IZQDataPtr loaded = CreateZQData();
    loaded->LoadFromFile(file);
    EXPECT_EQ(loaded->SaveToBytes(), stream);
  }
}

TEST_F(ZQDataFileTest, DamagedFilesAreRefusedAndLeaveTheContainerAlone) {
  const std::string file = Path("data.zqd");
  Sample()->SaveToFile(file);
  const TBytes good = ReadBytes(file);
  IZQDataPtr target = CreateZQData();
  target->WriteInteger("Kept", 7);

  // Stops before the last four bytes, so the stored checksum stays intact. Flipping 0x20 moves
  // Adler-32's byte sum by 32, which cannot vanish modulo 65521, so every such change must be
  // noticed.
  for (size_t i = 0; i < good.size() - 4; ++i) {
    TBytes bad = good;
    bad[i] ^= 0x20;
    WriteAll(file, bad);
    EXPECT_EQ(ErrorText([&] { target->LoadFromFile(file); }), "TZQData.LoadFromFile: CRC error") << i;
  }
  // Both sizes are too short to hold the four-byte checksum, so a different text is expected.
  for (size_t size : {size_t{0}, size_t{3}}) {
    WriteAll(file, TBytes(good.begin(), good.begin() + static_cast<long>(size)));
    EXPECT_EQ(ErrorText([&] { target->LoadFromFile(file); }), "TZQData.LoadFromFile: Invalid stream format");
  }
  EXPECT_EQ(target->GetCount(), 1);
  EXPECT_EQ(target->ReadInteger("Kept", 0), 7);
  EXPECT_THROW(target->LoadFromFile(Path("missing.zqd")), EFileStreamError);
  EXPECT_EQ(target->GetCount(), 1);
}

TEST_F(ZQDataFileTest, StreamFaultBehindAGoodChecksumEmptiesTheContainer) {
  // The item claims 9 data bytes, but only 5 follow in the stream: 1, 2, 3, 4 and the terminator.
  // Counting the 4 checksum bytes, exactly 9 would be left in the file.
  const TBytes stream = {'I', 1, 'a', 9, 0, 0, 0, 1, 2, 3, 4, 0};  // a length beyond the end
  TBytes file = stream;
  // The checksum is computed over the faulty stream, so the load gets past that check and fails
  // while reading items. The old content is gone by then, whereas a checksum error leaves the
  // target as it was.
  const uint32_t sum = Adler32(stream.data(), static_cast<int32_t>(stream.size()));
  file.resize(file.size() + 4);
  std::memcpy(file.data() + stream.size(), &sum, 4);
  WriteAll(Path("bad.zqd"), file);
  IZQDataPtr target = Sample();
  EXPECT_THROW(target->LoadFromFile(Path("bad.zqd")), EZQDataException);
  EXPECT_EQ(target->GetCount(), 0);
}

TEST_F(ZQDataFileTest, WriteThroughReportsItsErrors) {
  const std::string missing = Path("no/such/folder/x.zqd");
  EXPECT_EQ(ErrorText([&] { Sample()->SaveToFile(missing, true); }),
            "Creating file " + missing + " failed. Error code: 2");

  const std::string file = Path("short.zqd");
  const int32_t size = Sample()->GetStreamSize() + 4;
  // Reports one byte less than requested and writes nothing. The counts expected below hold only
  // if stream and checksum reach the writer in one call of size bytes.
  SetWriteFileThroughWriter([](int, const void*, unsigned long n) { return static_cast<long>(n) - 1; });
  const std::string text = ErrorText([&] { Sample()->SaveToFile(file, true); });
  SetWriteFileThroughWriter(nullptr);
  EXPECT_EQ(text, "Writing file " + file +
                      " failed. Actual written bytes count is less then the requested one: " +
                      std::to_string(size - 1) + " < " + std::to_string(size));
}

TEST_F(ZQDataFileTest, DumpWithoutNameGoesToTheTemporaryFolderBesideItsPlaceholder) {
  const OwnTempFolder temp(dir_);
  const std::string name = Sample()->Dump();

  const fs::path path(name);
  EXPECT_EQ(path.parent_path(), dir_);
  EXPECT_EQ(path.filename().string().rfind("ZQD", 0), 0u) << name;
  EXPECT_EQ(path.extension(), ".zqd");
  // The empty file the system made to reserve the name stays beside it.
  fs::path placeholder = path;
  placeholder.replace_extension(".tmp");
  EXPECT_TRUE(fs::is_regular_file(placeholder)) << placeholder;
  EXPECT_EQ(fs::file_size(placeholder), 0u);
  // Two entries: the dump and its placeholder. This has to run before the named dump below adds a
  // third.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  IZQDataPtr loaded = CreateZQData();
  loaded->LoadFromFile(name);
  EXPECT_EQ(loaded->SaveToBytes(), Sample()->SaveToBytes());

  EXPECT_EQ(Sample()->Dump(Path("named.zqd")), Path("named.zqd"));
  EXPECT_TRUE(fs::exists(Path("named.zqd")));
}

// Another user of the temporary folder who sees the placeholder and puts a
// link (or a file) at the dump's name first.
struct Squatter {
  static inline std::string target;  // empty: a plain file
  static inline std::vector<std::string> taken;
  static inline int times = 0;
  // Serves as the dump name hook: it records the name it is given and occupies it, until times
  // names are taken. The state is static and outlives a test, so target, taken and times must be
  // set up before each use.
  static void Take(const std::string& name) {
    if (static_cast<int>(taken.size()) >= times) return;
    taken.push_back(name);
    if (target.empty())
      std::ofstream(name) << "squatted";
    else
      fs::create_symlink(target, name);
  }
};

// First one name is a link to an existing file and the dump must move on to another; then every
// name is occupied and it must give up. Results are checked after the hook is restored, because a
// failing ASSERT returns at once.
TEST_F(ZQDataFileTest, DumpWithoutNameNeverWritesThroughATakenName) {
  const OwnTempFolder temp(dir_);
  const std::string victim = Path("victim");
  std::ofstream(victim) << "precious";
  Squatter::target = victim;
  Squatter::taken.clear();
  Squatter::times = 1;
  const TDumpNameHook before = SetDumpNameHook(Squatter::Take);
  const std::string name = Sample()->Dump();
  const std::vector<std::string> linked = Squatter::taken;

  // Every name taken: the create error, after a bounded number of tries.
  Squatter::target.clear();
  Squatter::taken.clear();
  Squatter::times = 1000;
  std::string error;
  try {
    Sample()->Dump();
  } catch (const EFCreateError& e) {
    error = e.what();
  }
  SetDumpNameHook(before);

  // Pins the number of tries at 100. The error must carry the last name tried, and each occupied
  // file must keep its content while its placeholder is removed.
  ASSERT_EQ(Squatter::taken.size(), 100u);
  EXPECT_NE(error.find(Squatter::taken.back()), std::string::npos) << error;
  for (const std::string& taken : Squatter::taken) {
    EXPECT_EQ(ReadBytes(taken), TBytes({'s', 'q', 'u', 'a', 't', 't', 'e', 'd'}));
    EXPECT_FALSE(fs::exists(fs::path(taken).replace_extension(".tmp")));
  }

  // The link is left as it was, pointing at an untouched file, and its
  // placeholder is gone.
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_NE(linked[0], name);
  EXPECT_TRUE(fs::is_symlink(linked[0]));
  EXPECT_FALSE(fs::exists(fs::path(linked[0]).replace_extension(".tmp")));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  const fs::path path(name);
  EXPECT_EQ(path.parent_path(), dir_);
  EXPECT_EQ(path.filename().string().rfind("ZQD", 0), 0u) << name;
  EXPECT_EQ(path.extension(), ".zqd");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_TRUE(fs::is_regular_file(fs::path(name).replace_extension(".tmp")));
  IZQDataPtr loaded = CreateZQData();
  loaded->LoadFromFile(name);
  EXPECT_EQ(loaded->SaveToBytes(), Sample()->SaveToBytes());
}

TEST_F(ZQDataFileTest, ShowOpensTheDumpWithItsProgram) {
  std::vector<std::string> argv;
  // Being static, the pointer can be used in the lambda without a capture. It points at a local
  // vector, so the old spawner must be back before the test returns.
  static std::vector<std::string>* seen;
  seen = &argv;
  ProcessSpawner previous = SetProcessSpawner([](const std::vector<std::string>& a, const std::string&) {
    *seen = a;
    return 0;
  });
  Sample()->Show(Path("shown.zqd"));
  SetProcessSpawner(previous);
  EXPECT_EQ(argv, (std::vector<std::string>{"xdg-open", Path("shown.zqd")}));
  EXPECT_TRUE(fs::exists(Path("shown.zqd")));
}

// ---- the encrypted form ------------------------------------------------------------

const TZQCrypKey& KeyA() {
  // Runs on the first call only; later calls return the same pair, so data encrypted by one helper
  // opens with KeyA() elsewhere.
  static const TZQCrypKey key = [] {
    TZQRSA pair(false);
    return TZQCrypKey{pair.PublicKey(), pair.PrivateKey()};
  }();
  return key;
}
const TZQCrypKey& KeyB() {
  static const TZQCrypKey key = [] {
    TZQRSA pair(false);
    return TZQCrypKey{pair.PublicKey(), pair.PrivateKey()};
  }();
  return key;
}

TBytes Encrypted(const IZQDataPtr& data, const TZQCrypKey& key = KeyA()) {
  TZQByteStream stream;
  data->SaveToEncryptedStream(stream, key);
  return stream.Bytes();
}

// Copies the bytes because the offset may not be aligned for an int32_t. There is no bounds check:
// four bytes must exist from at onwards.
int32_t I32At(const TBytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(ZQDataEncryptedTest, RoundTripThroughStreamAndFile) {
  TZQByteStream stream(Encrypted(Sample()));
  IZQDataPtr loaded = CreateZQData();
  loaded->LoadFromEncryptedStream(stream, KeyA());
  EXPECT_EQ(loaded->SaveToBytes(), Sample()->SaveToBytes());
  EXPECT_EQ(stream.Position(), stream.Size());

  const std::string file =
      (fs::temp_directory_path() / ("zqe_" + std::to_string(::getpid()) + ".zqe")).string();
  Sample()->SaveToEncryptedFile(file, KeyA());
  IZQDataPtr fromFile = LoadZQDataFromEncryptedFile(file, KeyA());
  fs::remove(file);
  EXPECT_EQ(fromFile->SaveToBytes(), Sample()->SaveToBytes());
}

TEST(ZQDataEncryptedTest, LayoutOfAnEmptyContainer) {
  const TBytes a = Encrypted(CreateZQData());
  const TBytes b = Encrypted(CreateZQData());
  ASSERT_GE(a.size(), 12u);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "EZQD");
  EXPECT_EQ(I32At(a, 4), 1);
  const int32_t k = I32At(a, 8);
  // The sum is 12 header bytes, k bytes of wrapped key, a body of 2+64+4+1+2+4096 = 4169 bytes,
  // and 24 bytes for tag length and tag: 12+4169+24 = 4205. The 1 is the empty container's
  // terminator.
  EXPECT_EQ(a.size(), static_cast<size_t>(4205 + k));
  EXPECT_EQ(I32At(a, a.size() - 24), 20);
  EXPECT_EQ(b.size(), a.size());
  EXPECT_NE(a, b);
}

TEST(ZQDataEncryptedTest, EveryTamperingGivesOneText) {
  const TBytes good = Encrypted(Sample());
  const int32_t k = I32At(good, 8);
  struct Case {
    std::string what;
    TBytes bytes;
    const TZQCrypKey* key;
  };
  std::vector<Case> cases;
  cases.push_back({"wrong private key", good, &KeyB()});
  cases.push_back({"no private key", good, nullptr});
  auto changed = [&](size_t at) {
    TBytes b = good;
    b[at] ^= 0x01;
    return b;
  };
  cases.push_back({"magic", changed(0), &KeyA()});
  cases.push_back({"wrapped key byte", changed(12), &KeyA()});
  // This is the second body byte, the high half of the first 16-bit length. A stream cipher works
  // by XOR, so the flip survives decryption and turns a length of 64 into 320.
  cases.push_back({"ciphertext byte", changed(12 + static_cast<size_t>(k) + 1), &KeyA()});
  // Going back 2100 bytes from the tag length lands inside the final 4096 filler bytes, so the tag
  // has to cover the filler too.
  cases.push_back({"data byte", changed(good.size() - 24 - 2100), &KeyA()});
  cases.push_back({"tag byte", changed(good.size() - 1), &KeyA()});
  TBytes version = good;
  version[4] = 2;
  cases.push_back({"version 2", version, &KeyA()});
  TBytes tag19 = good;
  tag19[good.size() - 24] = 19;
  cases.push_back({"tag length 19", tag19, &KeyA()});
  TBytes negative = good;
  std::memset(negative.data() + 8, 0xFF, 4);
  cases.push_back({"negative key length", negative, &KeyA()});
  TBytes longer = good;
  longer.push_back(0);
  const TZQCrypKey empty;
  for (size_t n = 0; n < good.size(); ++n)
    cases.push_back({"truncated to " + std::to_string(n),
                     TBytes(good.begin(), good.begin() + static_cast<long>(n)), &KeyA()});

  IZQDataPtr target = CreateZQData();
  target->WriteInteger("Kept", 7);
  for (const Case& c : cases) {
    TZQByteStream stream(c.bytes);
    EXPECT_EQ(ErrorText([&] { target->LoadFromEncryptedStream(stream, c.key ? *c.key : empty); }),
              "Error loading encrypted file.")
        << c.what;
    ASSERT_EQ(target->ReadInteger("Kept", 0), 7) << c.what;
  }
  // Bytes after the form are not part of it.
  TZQByteStream stream(longer);
  target->LoadFromEncryptedStream(stream, KeyA());
  EXPECT_EQ(target->SaveToBytes(), Sample()->SaveToBytes());
}

// An encrypted form as the writer lays it out, but around a session key of
// the caller's choice. A key the cipher refuses leaves the body plain: the
// load must stop at the key before it reads the body.
TBytes EncryptedWithSessionKey(const TBytes& sessionKey, const TBytes& data) {
  // Appends the value's raw memory, so the argument's type sets the field width: the uint16_t and
  // int32_t at the calls are part of the layout.
  const auto put = [](TBytes& out, const auto& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
  };
  TBytes body;
  put(body, uint16_t{64});
  body.insert(body.end(), 64, 0xA5);
  put(body, static_cast<int32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  put(body, uint16_t{4096});
  body.insert(body.end(), 4096, 0x5A);
  TZQHMAC20 tag{};
  TBytes wrapped = TZQRSA(KeyA().FPublic).EncrypKey(sessionKey);
  if (!sessionKey.empty() && sessionKey.size() % 4 == 0) {
    // The tag is taken over the plain body, and then the cipher encrypts the body in place.
    // Swapping these lines would tag the ciphertext instead, and the load would fail.
    TZQHMAC::Process(sessionKey.data(), sessionKey.size(), body.data(), body.size(), tag);
    TZQSober128(sessionKey).Read(body.data(), body.size());
  }
  TBytes out = {'E', 'Z', 'Q', 'D'};
  put(out, int32_t{1});
  put(out, static_cast<int32_t>(wrapped.size()));
  out.insert(out.end(), wrapped.begin(), wrapped.end());
  out.insert(out.end(), body.begin(), body.end());
  put(out, int32_t{20});
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

// The session key is whatever the wrapped key holds: the writer's 32 bytes
// or any other length the cipher takes (a multiple of 4). A key the cipher
// refuses, the empty one included, fails the load before the body is read.
TEST(ZQDataEncryptedTest, AnySessionKeyTheCipherTakesLoads) {
  const TBytes data = Sample()->SaveToBytes();
  for (size_t length : {32, 4, 16, 64}) {
    TZQByteStream stream(EncryptedWithSessionKey(TBytes(length, 0x11), data));
    IZQDataPtr loaded = CreateZQData();
    loaded->LoadFromEncryptedStream(stream, KeyA());
    EXPECT_EQ(loaded->SaveToBytes(), data) << length << "-byte session key";
  }
  // 0 is the empty key and 30 leaves 2 when divided by 4. For both, the helper leaves the tag
  // zero, and the target must keep its item.
  for (size_t length : {0, 30}) {
    TZQByteStream stream(EncryptedWithSessionKey(TBytes(length, 0x11), data));
    IZQDataPtr target = CreateZQData();
    target->WriteInteger("Kept", 7);
    EXPECT_EQ(ErrorText([&] { target->LoadFromEncryptedStream(stream, KeyA()); }),
              "Error loading encrypted file.")
        << length << "-byte session key";
    EXPECT_EQ(target->ReadInteger("Kept", 0), 7) << length;
  }
}

// A library whose HMAC calls fail from the given one on.
class FailingHmacLibrary {
 public:
  // Starts from the LibTomCrypt table and replaces one entry; returning 1 means failure, as the
  // library's success code is 0. The installed pointer refers to a member, so the destructor must
  // put the old table back before that member goes away.
  explicit FailingHmacLibrary(int which) : calls_(LibTomCryptCalls()) {
    if (which == 0) calls_.HmacInit = [](THmacState*, int32_t, const uint8_t*, unsigned long) { return 1; };
    if (which == 1) calls_.HmacProcess = [](THmacState*, const uint8_t*, unsigned long) { return 1; };
    if (which == 2) calls_.HmacDone = [](THmacState*, uint8_t*, unsigned long*) { return 1; };
    previous_ = SetCryvane2Calls(&calls_);
  }
  ~FailingHmacLibrary() { SetCryvane2Calls(previous_); }

 private:
  TCryvane2Calls calls_;
  const TCryvane2Calls* previous_;
};

TEST(ZQDataEncryptedTest, FailingHmacStopsSavingAndLoading) {
  // Made before any call is replaced, so the loads below receive a valid form and can fail through
  // the HMAC alone.
  const TBytes good = Encrypted(Sample());
  for (int which : {0, 1, 2}) {
    FailingHmacLibrary failing(which);
    TZQByteStream out;
    EXPECT_THROW(Sample()->SaveToEncryptedStream(out, KeyA()), ECryptException) << which;
    EXPECT_EQ(out.Size(), 0) << "nothing written with an unchecked tag";

    TZQByteStream in(good);
    IZQDataPtr target = CreateZQData();
    EXPECT_EQ(ErrorText([&] { target->LoadFromEncryptedStream(in, KeyA()); }),
              "Error loading encrypted file.")
        << which;
    EXPECT_EQ(target->GetCount(), 0);
  }
}

}  // namespace
}  // namespace duzudora
