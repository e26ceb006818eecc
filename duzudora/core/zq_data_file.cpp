// ZQData's file forms: the plain file with its Adler-32, the encrypted
// stream and file, and the dump.
#include "duzudora/core/zq_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/program_folder.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_crypto.h"
#include "duzudora/core/zq_data_stream.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/crypto/cryvane2.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/rtl/rtl_random.h"

namespace duzudora {

using namespace zq_data_form;

// --- file forms ---

namespace {

// The forms below copy integers as raw memory, so the host's byte order becomes the file's; a
// big-endian build would write files that other builds misread.
static_assert(std::endian::native == std::endian::little, "the file forms are little-endian");

constexpr const char* kFileInvalid = "TZQData.LoadFromFile: Invalid stream format";
constexpr const char* kFileCRCError = "TZQData.LoadFromFile: CRC error";
constexpr const char* kEncryptedInvalid = "Error loading encrypted file.";
constexpr char kEncryptedMagic[4] = {'E', 'Z', 'Q', 'D'};
constexpr int32_t kEncryptedVersion = 1;
constexpr uint16_t kSessionKeyBits = 256;
// The two fillers always add up to this total, so the encrypted form's length does not depend on
// how they are split. With Random(2048) giving 0 to 2047, the first is 64 to 2111 bytes and the
// second 2049 to 4096, and both lengths fit in uint16_t.
constexpr int32_t kFillerTotal = 4160;
constexpr int32_t kFillerMin = 64;
constexpr int32_t kFillerSpread = 2048;
constexpr int32_t kTagLength = 20;

template <typename T>
void Put(TBytes& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

// Overload resolution prefers this to the template for a TBytes. The template would copy the
// vector object itself instead of its elements.
void Put(TBytes& out, const TBytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Reads exactly `count` bytes of the encrypted form; a length beyond what
// the stream holds is refused before anything is allocated.
TBytes ReadField(TStream& stream, int64_t count) {
  // Subtracting in 64 bits avoids the overflow that position plus count could give. With 100 bytes
  // in the stream and the position at 90, a count of 10 passes and 11 is refused. Negative counts
  // must stop here, before the cast to size_t makes them huge.
  if (count < 0 || count > int64_t{stream.Size()} - stream.Position())
    throw EZQDataException(kEncryptedInvalid);
  TBytes bytes(static_cast<size_t>(count));
  ReadExact(stream, bytes.data(), count, kEncryptedInvalid);
  return bytes;
}

template <typename T>
T ReadPlain(TStream& stream) {
  return ReadValue<T>(stream, kEncryptedInvalid);
}

// Decrypts first and hashes second, because the tag covers plaintext. The decryptor and the HMAC
// carry on from field to field, so calls must follow the order in which SaveToEncryptedStream lays
// out the body.
template <typename T>
T ReadDecrypted(TStream& stream, TZQDecryptor& decryptor, TZQHMAC& hmac) {
  T value = ReadValue<T>(stream, kEncryptedInvalid);
  decryptor.DecryptData(&value, sizeof(T));
  hmac.Process(&value, sizeof(T));
  return value;
}

// The count comes from a field whose tag has not been checked yet; ReadField's bound is what
// limits the allocation.
TBytes ReadDecryptedField(TStream& stream, int64_t count, TZQDecryptor& decryptor, TZQHMAC& hmac) {
  TBytes bytes = ReadField(stream, count);
  decryptor.DecryptData(bytes.data(), bytes.size());
  hmac.Process(bytes);
  return bytes;
}

TBytes RandomFiller(int32_t count) {
  TBytes filler(static_cast<size_t>(count));
  for (auto& b : filler) b = static_cast<uint8_t>(Random(256));
  return filler;
}

// Null means no hook. It is atomic because SetDumpNameHook may swap it while another thread is
// making a dump.
std::atomic<TDumpNameHook> g_dumpNameHook{nullptr};

// Names tried for one unnamed dump before it gives up.
constexpr int kDumpNameTries = 100;

// A unique name in the temporary folder: the system makes the empty file
// "ZQD*.tmp", which stays, and the dump takes its name with ".zqd". Anyone
// may write to that folder and the placeholder shows the name, so the dump
// file is made exclusively and a link put at its name is never followed: a
// taken name costs a new one. Returns the name with `fd` open for writing.
std::string CreateTempDumpFile(int& fd) {
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec || folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  std::string name;
  for (int attempt = 0; attempt < kDumpNameTries; ++attempt) {
    // mkstemps replaces the six X's in place, and 4 is the length of the ".tmp" suffix it must
    // keep. If it yields "ZQDab12Cd.tmp", the dump is named "ZQDab12Cd.zqd".
    std::string placeholder = folder + "ZQDXXXXXX.tmp";
    const int reserved = ::mkstemps(placeholder.data(), 4);
    if (reserved < 0) throw EFCreateError(FileCreateErrorText(folder + "ZQD*.tmp", errno));
    ::close(reserved);
    name = placeholder.substr(0, placeholder.size() - 4) + ".zqd";
    // One load into a local makes the null test and the call use the same pointer. The hook runs
    // before the open, so a file it creates at this name sends the loop round again.
    if (const TDumpNameHook hook = g_dumpNameHook.load()) hook(name);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return name;
    // Saved at once, since unlink may overwrite errno.
    const int err = errno;
    ::unlink(placeholder.c_str());  // no dump goes beside it
    if (err != EEXIST && err != ELOOP) throw EFCreateError(FileCreateErrorText(name, err));
  }
  throw EFCreateError(FileCreateErrorText(name, EEXIST));
}

}  // namespace

// Lays out the container followed by its Adler-32. For a 100-byte container the block is 104
// bytes, with the sum of bytes 0 to 99 stored at 100 to 103. SaveToStream has to fill exactly the
// size that GetStreamSize reported, as the sum covers all of it.
IZQMemPtr TZQData::FileBytes() {
  const int32_t size = GetStreamSize();
  // Keeps size + 4 within int32_t.
  if (size > INT32_MAX - 4) throw EZQDataException(kFileInvalid);
  IZQMemPtr mem = MemPool()->GetZQMem(size + 4);
  auto* bytes = static_cast<uint8_t*>(mem->GetMemory());
  TZQStaticBufferStream stream(bytes, size);
  SaveToStream(stream);
  const uint32_t sum = Adler32(bytes, size);
  std::memcpy(bytes + size, &sum, 4);
  return mem;
}

// The bytes are complete before the file is touched, so a container that fails to serialise leaves
// an existing file as it was. Both modes write the same bytes.
void TZQData::SaveToFile(const std::string& fileName, bool useWriteThroughMode) {
  const IZQMemPtr mem = FileBytes();
  if (useWriteThroughMode)
    WriteFileThrough(fileName, mem->GetMemory(), mem->GetSize());
  else
    mem->SaveToFile(fileName);
}

// The checksum is compared before LoadFromBuffer runs, so a damaged file leaves the container's
// present contents alone.
void TZQData::LoadFromFile(const std::string& fileName) {
  IZQMemPtr mem = MemPool()->GetZQMem();
  mem->LoadFromFile(fileName);
  const auto* bytes = static_cast<const uint8_t*>(mem->GetMemory());
  const int32_t size = mem->GetSize();
  // Without this, size - 4 would go negative and the copy below would start ahead of the buffer.
  if (size < 4) throw EZQDataException(kFileInvalid);
  uint32_t stored = 0;
  std::memcpy(&stored, bytes + size - 4, 4);
  if (Adler32(bytes, size - 4) != stored) throw EZQDataException(kFileCRCError);
  LoadFromBuffer(bytes, size - 4);
}

// Writes magic, version, wrapped session key, enciphered body and tag. Everything is assembled in
// memory and written with one call, so a failure before that puts nothing in the stream.
void TZQData::SaveToEncryptedStream(TStream& stream, const TZQCrypKey& rsaKey) {
  TBytes data = SaveToBytes();
  const auto dataLength = static_cast<int32_t>(data.size());

  Randomize();
  const auto p1 = static_cast<uint16_t>(Random(kFillerSpread) + kFillerMin);
  const auto p2 = static_cast<uint16_t>(kFillerTotal - p1);
  TBytes filler1 = RandomFiller(p1);
  TBytes filler2 = RandomFiller(p2);

  TZQEncryptor encryptor(kSessionKeyBits);
  encryptor.SetRSAPublicKey(rsaKey.FPublic);
  const TBytes& wrappedKey = encryptor.GetCryptedKey();

  // The plaintext of the enciphered fields, in order.
  TBytes body;
  body.reserve(2 + p1 + 4 + data.size() + 2 + p2);
  Put(body, p1);
  Put(body, filler1);
  Put(body, dataLength);
  Put(body, data);
  Put(body, p2);
  Put(body, filler2);

  TZQHMAC20 tag{};
  // The tag is keyed with the session key and must be taken before EncryptData, which overwrites
  // body in place.
  TZQHMAC::Process(encryptor.Key().data(), encryptor.Key().size(), body.data(), body.size(), tag);
  encryptor.EncryptData(body.data(), body.size());

  TBytes out;
  out.reserve(12 + wrappedKey.size() + body.size() + 4 + tag.size());
  out.insert(out.end(), std::begin(kEncryptedMagic), std::end(kEncryptedMagic));
  Put(out, kEncryptedVersion);
  Put(out, static_cast<int32_t>(wrappedKey.size()));
  Put(out, wrappedKey);
  Put(out, body);
  Put(out, kTagLength);
  out.insert(out.end(), tag.begin(), tag.end());
  // Also covers the narrowing of data.size() to dataLength above, since out is longer than data.
  if (out.size() > INT32_MAX) throw EZQDataException("TZQData.SaveToEncryptedStream: Data too large");
  stream.WriteBuffer(out.data(), static_cast<int32_t>(out.size()));
}

void TZQData::SaveToEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey) {
  TZQByteStream stream;
  SaveToEncryptedStream(stream, rsaKey);
  stream.SaveToFile(fileName);
}

// Decrypted data is held aside until the tag matches, and only then reaches the container.
// Failures of any std::exception kind, from a wrong key to a short stream, surface as the same
// message.
void TZQData::LoadFromEncryptedStream(TStream& stream, const TZQCrypKey& rsaKey) {
  TBytes data;
  try {
    char magic[4];
    ReadExact(stream, magic, 4, kEncryptedInvalid);
    if (std::memcmp(magic, kEncryptedMagic, 4) != 0 || ReadPlain<int32_t>(stream) != kEncryptedVersion)
      throw EZQDataException(kEncryptedInvalid);
    // The length is read before ReadField's body runs, so the remaining bytes are measured from
    // just after it.
    const TBytes wrappedKey = ReadField(stream, ReadPlain<int32_t>(stream));

    TZQDecryptor decryptor(rsaKey.FPrivate);
    decryptor.SetCryptedKey(wrappedKey);
    TZQHMAC hmac(decryptor.Key());
    const auto p1 = ReadDecrypted<uint16_t>(stream, decryptor, hmac);
    // The filler is discarded, but the call is needed to advance the stream, the decryptor and the
    // HMAC together.
    ReadDecryptedField(stream, p1, decryptor, hmac);
    const auto dataLength = ReadDecrypted<int32_t>(stream, decryptor, hmac);
    data = ReadDecryptedField(stream, dataLength, decryptor, hmac);
    const auto p2 = ReadDecrypted<uint16_t>(stream, decryptor, hmac);
    ReadDecryptedField(stream, p2, decryptor, hmac);
    TZQHMAC20 computed{};
    hmac.Done(computed);

    const TBytes tag = ReadField(stream, ReadPlain<int32_t>(stream));
    TZQHMAC20 stored{};
    // The length comes from the stream, and a tag longer than 20 bytes would overrun the fixed
    // array in the copy.
    if (tag.size() != stored.size()) throw EZQDataException(kEncryptedInvalid);
    std::copy(tag.begin(), tag.end(), stored.begin());
    if (!SameHMAC(stored, computed)) throw EZQDataException(kEncryptedInvalid);
  } catch (const std::exception&) {
    throw EZQDataException(kEncryptedInvalid);
  }
  try {
    LoadFromBytes(data);
  } catch (const std::exception&) {
    throw EZQDataException(kEncryptedInvalid);
  }
}

// The file is read outside LoadFromEncryptedStream's handlers, so a read error keeps its own
// message. The stream works on mem's memory, which has to outlive it.
void TZQData::LoadFromEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey) {
  IZQMemPtr mem = MemPool()->GetZQMem();
  mem->LoadFromFile(fileName);
  TZQStaticBufferStream stream(static_cast<const void*>(mem->GetMemory()), mem->GetSize());
  LoadFromEncryptedStream(stream, rsaKey);
}

// Returns the name actually used, which Show needs in order to open the file when the caller gave
// none.
std::string TZQData::Dump(const std::string& fileName) {
  if (!fileName.empty()) {
    SaveToFile(fileName, false);
    return fileName;
  }
  // The bytes first, as in SaveToFile: a container that cannot be written
  // leaves no file.
  const IZQMemPtr file = FileBytes();
  int fd = -1;
  const std::string name = CreateTempDumpFile(fd);
  WriteAllToFileAndClose(fd, file->GetMemory(), file->GetSize());
  return name;
}

// Returns the previous hook so that a caller can put it back; passing null turns the hook off.
TDumpNameHook SetDumpNameHook(TDumpNameHook aHook) { return g_dumpNameHook.exchange(aHook); }

void TZQData::Show(const std::string& dumpFileName) {
  ExecuteFile(Dump(dumpFileName), nullptr, "", "", SW_SHOWNORMAL);
}

// A failed load throws, so the caller never receives a half-filled container.
IZQDataPtr LoadZQDataFromEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey) {
  IZQDataPtr data = CreateZQData();
  data->LoadFromEncryptedFile(fileName, rsaKey);
  return data;
}

}  // namespace duzudora
