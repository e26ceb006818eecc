#pragma once
// The class library's stream base: 32-bit Read, Write, Seek and SetSize are
// what a stream implements; Position, Size and the Buffer forms are built on
// them. Seek origins: 0 from the beginning, 1 from the position, 2 from the end.
#include <cstdint>

namespace duzudora {

inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Bytes actually transferred; 0 at the end.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position.
  virtual int32_t Seek(int32_t offset, uint16_t origin) = 0;
  virtual void SetSize(int32_t newSize) = 0;

  int32_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int32_t position) { Seek(position, soFromBeginning); }
  virtual int32_t Size();

  // Raise EReadError / EWriteError when fewer than `count` bytes move.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies `count` bytes from `source` (all of it from its start when 0).
  int32_t CopyFrom(TStream& source, int32_t count);
};

}  // namespace duzudora
