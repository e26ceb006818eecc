/*
 * Checks the crypto wrappers against published and recorded answers, and against each other. Data
 * is enciphered under a random session key, which travels wrapped by an RSA public key and is
 * unwrapped with the private half, so the tests follow that path from encryptor to decryptor.
 * Other tests cover signatures, key export and the exceptions raised on refused input. For
 * failures the real library does not produce on demand, a changed table of library calls is
 * installed and the previous one put back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/zq_crypto.h"

namespace duzudora {
namespace {

TBytes B(const std::string& s) { return TBytes(s.begin(), s.end()); }
// Takes two digits per byte; a single digit left at the end is dropped, so "abc" gives just 0xab.
// Text that does not start as a hex number makes stoi throw.
TBytes Hex(const std::string& hex) {
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
// Writes the high half of each byte first, in small letters, so 0x5A becomes "5a". The expected
// digests must be written the same way.
std::string ToHex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Two 1024-bit pairs, made once per process.
const TZQRSA& PairA() {
  // The static is made on first use and then shared by the tests, which saves generating an RSA
  // key for each. The false argument asks for a pair of its own instead of the process-wide one.
  static const TZQRSA pair(false);
  return pair;
}
const TZQRSA& PairB() {
  static const TZQRSA pair(false);
  return pair;
}

struct HmacCase {
  TBytes key;
  TBytes data;
  std::string digest;
};

// The 80-byte keys are longer than SHA-1's 64-byte block, so they are hashed before use, a
// separate path from the shorter keys.
TEST(ZQHMACTest, Rfc2202Sha1Vectors) {
  const std::vector<HmacCase> cases = {
      {TBytes(20, 0x0b), B("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {B("Jefe"), B("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {TBytes(20, 0xaa), TBytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), TBytes(50, 0xcd),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {TBytes(20, 0x0c), B("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {TBytes(80, 0xaa), B("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {TBytes(80, 0xaa), B("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const HmacCase& c : cases) {
    TZQHMAC20 tag{};
    TZQHMAC::Process(c.key.data(), c.key.size(), c.data.data(), c.data.size(), tag);
    EXPECT_EQ(ToHex(tag.data(), tag.size()), c.digest);

    // The same in pieces through one object.
    TZQHMAC hmac(c.key);
    // Cuts the message where no block ends: the 73-byte text is fed as 36 and 37 bytes, so the
    // object has to carry a partly filled block from one call to the next.
    const size_t half = c.data.size() / 2;
    hmac.Process(c.data.data(), half);
    hmac.Process(TBytes(c.data.begin() + static_cast<long>(half), c.data.end()));
    TZQHMAC20 pieces{};
    hmac.Done(pieces);
    EXPECT_EQ(ToHex(pieces.data(), pieces.size()), c.digest);
  }
}

TEST(ZQHMACTest, SameHMACComparesEveryByte) {
  TZQHMAC20 a{};
  TZQHMAC20 b{};
  EXPECT_TRUE(SameHMAC(a, b));
  // The first and the last of the 20 bytes: a comparison that stopped early would miss the change
  // at 19.
  for (size_t i : {size_t{0}, size_t{19}}) {
    b = a;
    b[i] = 1;
    EXPECT_FALSE(SameHMAC(a, b)) << i;
  }
}

TEST(ZQSober128Test, PiecesGiveTheSameStreamAndDecipheringRestores) {
  const TBytes key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const TBytes plain = B("abcdefgh");
  TBytes whole = plain;
  TZQSober128(key).Read(whole.data(), whole.size());
  EXPECT_NE(whole, plain);

  TBytes pieces = plain;
  TZQSober128 cipher(key);
  // 3 and 5 bytes do not fall on the 4-byte words the cipher works in, so the unused part of a
  // word has to be kept for the next call.
  cipher.Read(pieces.data(), 3);
  cipher.Read(pieces.data() + 3, 5);
  EXPECT_EQ(pieces, whole);

  // Read combines the key stream with the buffer by XOR, so a second pass restores the text. It
  // takes a new object, because the stream must start from its beginning again.
  TZQSober128(key).Read(pieces.data(), pieces.size());
  EXPECT_EQ(pieces, plain);
}

TEST(ZQSober128Test, KnownAnswerWithKeyOnly) {
  // The key stream of this 32-byte key with no IV, recorded from LibTomCrypt 1.18.
  const TBytes key = Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // XOR over zeros leaves the key stream itself in the buffer.
  TBytes stream(16, 0);
  TZQSober128(key).Read(stream.data(), stream.size());
  EXPECT_EQ(ToHex(stream.data(), stream.size()), "ff457a3dad2c05e607f0e9207173699b");
}

TEST(ZQSober128Test, KeyTheLibraryRefusesRaises) {
  // The empty key would stop the process in the library's own argument check.
  for (const TBytes& key : {B("abc"), TBytes{}}) {
    // Caught by hand rather than with EXPECT_THROW, so that the message can be compared as well.
    try {
      TZQSober128 cipher(key);
      ADD_FAILURE() << "a " << key.size() << "-byte key was taken";
    } catch (const ESoberException& e) {
      EXPECT_STREQ(e.what(), "Error with Sober");
    }
  }
}

TEST(ZQCryptTest, EncryptorsDrawDifferentKeysAndWrapThemDifferently) {
  TZQEncryptor a(256);
  TZQEncryptor b(256);
  EXPECT_EQ(a.Key().size(), 32u);
  EXPECT_NE(a.Key(), b.Key());
  EXPECT_TRUE(a.GetCryptedKey().empty()) << "no public key yet";

  const TBytes pub = PairA().PublicKey();
  // Setting the public key is what wraps the session key; until then GetCryptedKey is empty.
  a.SetRSAPublicKey(pub);
  b.SetRSAPublicKey(pub);
  EXPECT_FALSE(a.GetCryptedKey().empty());
  EXPECT_NE(a.GetCryptedKey(), b.GetCryptedKey());

  // The same session key wraps differently each time (OAEP is randomised).
  const TBytes first = a.GetCryptedKey();
  // Giving the encryptor the key it already has makes it wrap that key again.
  a.ChangeKey(a.Key());
  EXPECT_NE(a.GetCryptedKey(), first);
}

TEST(ZQCryptTest, DecryptorWithThePrivateHalfRestoresTheData) {
  TZQEncryptor encryptor(256);
  encryptor.SetRSAPublicKey(PairA().PublicKey());
  TBytes data = B("twelve bytes");
  const TBytes plain = data;
  // The 12 bytes are enciphered as 5 and 7 but deciphered in one call below, which works only if
  // the stream runs on between calls.
  encryptor.EncryptData(data.data(), 5);
  encryptor.EncryptData(data.data() + 5, data.size() - 5);
  EXPECT_NE(data, plain);

  TZQDecryptor decryptor(PairA().PrivateKey());
  decryptor.SetCryptedKey(encryptor.GetCryptedKey());
  EXPECT_EQ(decryptor.Key(), encryptor.Key());
  decryptor.DecryptData(data.data(), data.size());
  EXPECT_EQ(data, plain);
}

TEST(ZQCryptTest, CryptedKeyOfAnotherPairRaises) {
  TZQEncryptor encryptor(256);
  // The session key is wrapped for pair B, so the private half of pair A must raise an exception
  // instead of yielding a wrong key.
  encryptor.SetRSAPublicKey(PairB().PublicKey());
  TZQDecryptor decryptor(PairA().PrivateKey());
  try {
    decryptor.SetCryptedKey(encryptor.GetCryptedKey());
    FAIL() << "the block opened with the wrong key";
  } catch (const ERSAException& e) {
    EXPECT_STREQ(e.what(), "Error with RSA");
  }
}

TEST(ZQCryptTest, DecryptorWithoutCryptedKeyLeavesDataAlone) {
  TZQDecryptor decryptor(PairA().PrivateKey());
  TBytes data = B("untouched");
  // Without a session key the call neither changes the data nor raises.
  decryptor.DecryptData(data.data(), data.size());
  EXPECT_EQ(data, B("untouched"));
}

TEST(ZQCryptTest, SignatureVerifiesUntilOneByteChanges) {
  TZQDecryptor signer(PairA().PrivateKey());
  const TBytes hash = Hex("a9993e364706816aba3e25717850c26c9cd0d89d");
  TBytes signature;
  signer.CalcSign(hash, signature);
  EXPECT_TRUE(signer.VerifySign(hash, signature));
  // The public half alone is enough to verify a signature, but one from another pair does not
  // accept it.
  TZQRSA publicOnly(PairA().PublicKey());
  EXPECT_TRUE(publicOnly.VerifyHash(hash, signature));
  EXPECT_FALSE(TZQRSA(PairB().PublicKey()).VerifyHash(hash, signature));

  // Changes one bit in the first, a middle and the last byte. A 1024-bit key makes a signature of
  // 128 bytes, so these are 0, 64 and 127.
  for (size_t i : {size_t{0}, signature.size() / 2, signature.size() - 1}) {
    TBytes bad = signature;
    bad[i] ^= 0x01;
    EXPECT_FALSE(signer.VerifySign(hash, bad)) << i;
  }
  // An empty signature is answered with false, not with an exception.
  EXPECT_FALSE(signer.VerifySign(hash, {}));
}

TEST(ZQCryptTest, ExportedKeysImportAgain) {
  const TBytes pub = PairA().PublicKey();
  const TBytes priv = PairA().PrivateKey();
  // The same constructor takes either a private or a public export, and exporting again gives the
  // same bytes.
  TZQRSA imported(priv);
  EXPECT_EQ(imported.PrivateKey(), priv);
  EXPECT_EQ(imported.PublicKey(), pub);
  EXPECT_EQ(TZQRSA(pub).PublicKey(), pub);
  EXPECT_THROW(TZQRSA(B("not a key")), ERSAException);
  EXPECT_THROW(TZQRSA(TBytes{}), ERSAException);
}

TEST(ZQCryptTest, ProcessWideKeyIsMadeOnceAndShared) {
  TZQRSA a(true);
  TZQRSA b(true);
  EXPECT_EQ(a.Key(), b.Key());
  EXPECT_EQ(a.PublicKey(), b.PublicKey());
  // A decryptor made without a key uses the process-wide pair, so its public key matches that of a
  // and b.
  TZQDecryptor decryptor;
  TBytes pub;
  decryptor.GetRSAPublicKey(pub);
  EXPECT_EQ(pub, a.PublicKey());
}

TEST(ZQCryptTest, TextKeyTakesTwentyBytes) {
  // Shorter text is filled up with zeros, here 5 letters and 15 zeros, and longer text is cut: of
  // 25 letters the first 20 stay.
  EXPECT_EQ(TZQEncryptor(std::string("short")).Key(),
            (TBytes{'s', 'h', 'o', 'r', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(TZQEncryptor(std::string(25, 'k')).Key(), TBytes(20, 'k'));
}

// A random source that hands over fewer bytes than asked must not leave a
// session key partly zero: no key is made at all.
TEST(ZQCryptTest, AShortReadOfTheRandomSourceMakesNoKey) {
  // Called while the unchanged library calls are still installed, before the faulty source takes
  // their place.
  CryvaneIndexes();
  TCryvane2Calls calls = LibTomCryptCalls();
  // Reports half of what was asked, 16 of 32 bytes for a 256-bit key, which the caller can notice
  // only by checking the returned length.
  calls.SprngRead = [](uint8_t* aOut, unsigned long aOutLen) -> unsigned long {
    aOut[0] = 0x5A;
    return aOutLen / 2;
  };
  const TCryvane2Calls* previous = SetCryvane2Calls(&calls);
  EXPECT_THROW(TZQEncryptor encryptor(256), ECryptException);
  EXPECT_THROW(SystemRandomBytes(16), ECryptException);
  // The table lives on this test's stack, so the previous one must be back before the test
  // returns. The next line shows that keys can be drawn again.
  SetCryvane2Calls(previous);
  EXPECT_EQ(TZQEncryptor(256).Key().size(), 32u);
}

// A library whose HMAC calls fail, one at a time.
struct FailingHmac {
  // Starts from the real calls and replaces just the one chosen by which with a stub returning 1,
  // an error code. The installed pointer refers to the member calls, so the object must stay where
  // it is until its destructor restores the previous table.
  explicit FailingHmac(int which) {
    calls = LibTomCryptCalls();
    if (which == 0) calls.HmacInit = [](THmacState*, int32_t, const uint8_t*, unsigned long) { return 1; };
    if (which == 1) calls.HmacProcess = [](THmacState*, const uint8_t*, unsigned long) { return 1; };
    if (which == 2) calls.HmacDone = [](THmacState*, uint8_t*, unsigned long*) { return 1; };
    previous = SetCryvane2Calls(&calls);
  }
  ~FailingHmac() { SetCryvane2Calls(previous); }
  TCryvane2Calls calls;
  const TCryvane2Calls* previous;
};

TEST(ZQHMACTest, EveryFailingLibraryCallRaises) {
  CryvaneIndexes();
  for (int which : {0, 1, 2}) {
    // Made anew in each pass, so the previous table is back before the next failing one is
    // installed.
    FailingHmac failing(which);
    TZQHMAC20 tag{};
    EXPECT_THROW(TZQHMAC::Process("k", 1, "data", 4, tag), ECryptException) << which;
  }
}

}  // namespace
}  // namespace duzudora
