/*
 * Guards a data file with a running sum, using two separate streams on one path: input_ for
 * reading and update_ for writing. Open either verifies an existing file, which also loads
 * checksum_ with its sum, or creates an empty one with a fresh header. After that the caller
 * passes changed bytes to AddToChecksum, which alters only the sum in memory, and must call
 * WriteChecksum before Close, because closing does not store it. The open, seek, tell and close
 * calls leave their result in status_.
 */
#include "main/lib/base/cdata/checksum_file.h"

#include <cstring>
#include <vector>

namespace zqlib {

namespace {

constexpr char kMagic[3] = {'C', 'C', 'S'};
constexpr uint8_t kVersion = 1;

// Each byte is sign-extended before it is added modulo 2^32: 0x01 adds 1, while 0xFF adds
// 0xFFFFFFFF, which lowers the sum by 1. Splitting the data into several calls gives the same
// result.
uint32_t SumSigned(uint32_t sum, const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i)
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(data[i])));
  return sum;
}

// An end-of-file flag alone does not count as a failure.
bool Failed(const std::ios& stream) { return stream.fail() || stream.bad(); }

}  // namespace

CChecksumFile::CChecksumFile() = default;

CChecksumFile::CChecksumFile(const std::string& path, uint32_t mode) { Open(path, mode); }

CChecksumFile::CChecksumFile(const char* path, uint32_t mode) { Open(std::string(path), mode); }

CChecksumFile::CChecksumFile(const CChecksumFile& other) : status_(other.status_) {}

CChecksumFile& CChecksumFile::operator=(const CChecksumFile& other) {
  // The streams, mode and checksum of this object stay as they were.
  status_ = other.status_;
  return *this;
}

CChecksumFile::~CChecksumFile() {
  if (input_.is_open()) input_.close();
  if (update_.is_open()) update_.close();
}

int32_t CChecksumFile::Open(const char* path, uint32_t mode) { return Open(std::string(path), mode); }

int32_t CChecksumFile::Open(const std::string& path, uint32_t mode) {
  if (input_.is_open()) input_.close();
  if (update_.is_open()) update_.close();
  // A failure of an earlier open must not make this one fail.
  input_.clear();
  update_.clear();

  mode_ = mode;
  checksum_ = 0;
  status_ = kOk;
  const bool exists = Exists(path);

  bool makeNew = false;
  bool written = false;
  // kUpdate wins over kWrite: mode 6 keeps and verifies an existing file that mode 2 would empty.
  // A missing file is created under either flag.
  if (mode & kUpdate) {
    mode_ |= kWrite;
    written = true;
    makeNew = !exists;
  } else if (!exists) {
    if (!(mode & kWrite)) return status_ = kCannotOpen;
    makeNew = written = true;
  } else {
    makeNew = written = (mode & kWrite) != 0;
  }

  if (!makeNew) {
    status_ = Verify(path);
    if (status_ != kOk) return status_;
  } else {
    // The in|out open below does not create a file, so an empty one is made here. The temporary
    // stream closes at the end of this block, before update_ opens the path.
    std::ofstream create(path, std::ios::binary | std::ios::trunc);
  }

  if (mode & kRead) input_.open(path, std::ios::binary);
  // ate starts the write side at the end: in a kept file new data goes after the old, and in a
  // new, empty file the header lands at 0.
  if (written) update_.open(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
  if (((mode & kRead) && (!input_.is_open() || Failed(input_))) ||
      (written && (!update_.is_open() || Failed(update_))))
    return status_ = kCannotOpen;

  if (makeNew) {
    const char header[kHeaderSize] = {kMagic[0], kMagic[1], kMagic[2], char(kVersion), 0, 0, 0, 0};
    update_.write(header, kHeaderSize);
    checksum_ += kHeaderSum;
    WriteChecksum();
    if (status_ != kOk) return status_;
  }
  if (mode & kRead) input_.seekg(kHeaderSize);
  return status_;
}

int32_t CChecksumFile::Verify(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return kCannotOpen;
  char header[kHeaderSize];
  // Magic and version first, so a bad version shows even in a short file.
  if (!in.read(header, 4) || std::memcmp(header, kMagic, 3) != 0) return kBadHeader;
  if (static_cast<uint8_t>(header[3]) != kVersion) return kBadVersion;
  // Without all four stored bytes there is nothing to compare the sum with:
  // the header cannot be read.
  if (!in.read(header + 4, 4)) return kBadHeader;
  const uint32_t stored = uint32_t(uint8_t(header[4])) | (uint32_t(uint8_t(header[5])) << 8) |
                          (uint32_t(uint8_t(header[6])) << 16) | (uint32_t(uint8_t(header[7])) << 24);
  uint32_t sum = kHeaderSum;
  std::vector<char> chunk(64 * 1024);
  // The last read usually comes up short and sets the fail bit, which ends the loop; gcount still
  // gives the bytes it delivered, possibly 0.
  while (in) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    sum = SumSigned(sum, chunk.data(), size_t(in.gcount()));
  }
  if (in.bad()) return kCannotOpen;
  // Kept even when the sums differ; the earlier returns leave the 0 set by Open.
  checksum_ = sum;
  return sum == stored ? kOk : kBadChecksum;
}

int32_t CChecksumFile::Close() {
  bool any = false;
  if (input_.is_open()) {
    input_.close();
    any = true;
  }
  if (update_.is_open()) {
    update_.close();
    any = true;
  }
  return status_ = any ? kOk : kNotReady;
}

bool CChecksumFile::IsEof() {
  if (!input_.is_open()) {
    status_ = kNotReady;
    return false;
  }
  status_ = kOk;
  return input_.eof();
}

int32_t CChecksumFile::SeekRead(int64_t position) {
  if (!(mode_ & kRead) || !input_.is_open() || Failed(input_)) return status_ = kNotReady;
  input_.seekg(position + kHeaderSize);
  return status_ = Failed(input_) ? kNotReady : kOk;
}

int32_t CChecksumFile::SeekWrite(int64_t position) {
  if (!(mode_ & kWrite) || !update_.is_open() || Failed(update_)) return status_ = kNotReady;
  update_.seekp(position + kHeaderSize);
  return status_ = Failed(update_) ? kNotReady : kOk;
}

int32_t CChecksumFile::SeekRead(int64_t offset, std::ios_base::seekdir direction) {
  status_ = kNotReady;
  if (!(mode_ & kRead) || !input_.is_open()) return status_;
  input_.clear();
  if (direction == std::ios::beg)
    input_.seekg(offset + kHeaderSize, std::ios::beg);
  else
    input_.seekg(offset, direction);
  const std::streamoff at = Failed(input_) ? -1 : std::streamoff(input_.tellg());
  // A failed seek (-1) and a landing inside the header both end here: the stream is made usable
  // again at the first data byte, but the status stays kNotReady.
  if (at < kHeaderSize) {
    input_.clear();
    input_.seekg(kHeaderSize);
    return status_;
  }
  return status_ = kOk;
}

int32_t CChecksumFile::SeekWrite(int64_t offset, std::ios_base::seekdir direction) {
  status_ = kNotReady;
  if (!(mode_ & kWrite) || !update_.is_open()) return status_;
  update_.clear();
  if (direction == std::ios::beg)
    update_.seekp(offset + kHeaderSize, std::ios::beg);
  else
    update_.seekp(offset, direction);
  const std::streamoff at = Failed(update_) ? -1 : std::streamoff(update_.tellp());
  if (at < kHeaderSize) {
    update_.clear();
    update_.seekp(kHeaderSize);
    return status_;
  }
  return status_ = kOk;
}

int64_t CChecksumFile::TellRead() {
  // A closed side is not ready either: it has no position to tell.
  const bool ready = (mode_ & kRead) && input_.is_open() && !Failed(input_);
  // A closed or failed side tells -1, which gives -9.
  const std::streamoff at = input_.tellg();
  // The state is tested again because tellg can itself set the fail bit, as it does on a stream
  // whose end-of-file flag is set.
  status_ = ready && !Failed(input_) ? kOk : kNotReady;
  return int64_t(at) - kHeaderSize;
}

int64_t CChecksumFile::TellWrite() {
  const bool ready = (mode_ & kWrite) && update_.is_open() && !Failed(update_);
  const std::streamoff at = update_.tellp();
  status_ = ready && !Failed(update_) ? kOk : kNotReady;
  return int64_t(at) - kHeaderSize;
}

void CChecksumFile::AddToChecksum(uint8_t byte) {
  checksum_ += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
}

void CChecksumFile::AddToChecksum(const void* data, size_t length) {
  checksum_ = SumSigned(checksum_, static_cast<const char*>(data), length);
}

int32_t CChecksumFile::WriteChecksum() {
  if (!update_.is_open() || Failed(update_)) return status_ = kNotReady;
  const std::streampos back = update_.tellp();
  const char bytes[4] = {char(checksum_), char(checksum_ >> 8), char(checksum_ >> 16), char(checksum_ >> 24)};
  // Bytes 4 to 7 hold the sum with the low byte first, so 218 is stored as DA 00 00 00; the write
  // position is then restored.
  update_.seekp(4);
  update_.write(bytes, 4);
  update_.flush();
  update_.seekp(back);
  return status_ = Failed(update_) ? kNotReady : kOk;
}

// Tests by opening for reading, so a file that cannot be read counts as missing.
bool CChecksumFile::Exists(const std::string& path) {
  std::ifstream probe(path, std::ios::binary);
  return probe.is_open();
}

}  // namespace zqlib
