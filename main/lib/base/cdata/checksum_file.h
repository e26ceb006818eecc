#pragma once
// A file with the eight-byte header "CCS", version 1 and a 32-bit additive
// checksum (218 plus every data byte as a signed 8-bit value, wrapping),
// opened for reading, writing or update. Positions given and taken count
// from the first data byte.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <string>

namespace zqlib {

class CChecksumFile {
 public:
  // Status codes.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kNeverOpened = -1;
  static constexpr int32_t kCannotOpen = -2;
  static constexpr int32_t kBadHeader = -3;
  static constexpr int32_t kBadVersion = -4;
  static constexpr int32_t kBadChecksum = -5;
  static constexpr int32_t kNotReady = -6;

  // Mode flags.
  static constexpr uint32_t kRead = 1;
  static constexpr uint32_t kWrite = 2;   // made anew, an existing file emptied
  static constexpr uint32_t kUpdate = 4;  // an existing file verified and kept

  static constexpr int kHeaderSize = 8;
  static constexpr uint32_t kHeaderSum = 218;  // 'C' + 'C' + 'S' + 1

  CChecksumFile();
  CChecksumFile(const std::string& path, uint32_t mode);
  CChecksumFile(const char* path, uint32_t mode);
  // A closed file that takes only the other's status.
  CChecksumFile(const CChecksumFile& other);
  CChecksumFile& operator=(const CChecksumFile& other);
  // Closes both sides; the checksum is not stored.
  ~CChecksumFile();

  int32_t Open(const std::string& path, uint32_t mode);
  int32_t Open(const char* path, uint32_t mode);
  int32_t Close();

  bool IsEof();
  int32_t SeekRead(int64_t position);
  int32_t SeekRead(int64_t offset, std::ios_base::seekdir direction);
  int32_t SeekWrite(int64_t position);
  int32_t SeekWrite(int64_t offset, std::ios_base::seekdir direction);
  // The side's position less the 8 header bytes; a side that is not open or
  // has failed gives -9, with status -6.
  int64_t TellRead();
  int64_t TellWrite();

  void AddToChecksum(uint8_t byte);
  void AddToChecksum(const void* data, size_t length);
  // Stores the checksum in the header through the update side.
  int32_t WriteChecksum();

  static bool Exists(const std::string& path);
  static bool HasFlags(uint32_t required, uint32_t flags) { return (flags & required) == required; }

  int32_t Status() const { return status_; }
  uint32_t Mode() const { return mode_; }
  int32_t Checksum() const { return static_cast<int32_t>(checksum_); }

 private:
  // Checks magic, version and checksum of an existing file.
  int32_t Verify(const std::string& path);

  int32_t status_ = kNeverOpened;
  uint32_t mode_ = 7;
  std::ifstream input_;
  std::fstream update_;
  uint32_t checksum_ = 0;  // unsigned, so that the sum wraps
};

}  // namespace zqlib
