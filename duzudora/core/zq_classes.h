#pragma once
// Small building blocks: root classes that log their own method calls and
// describe themselves as ZQData, an interfaced event with a wait over several,
// streams over a caller's fixed buffer, a byte string and a byte array, and a
// 64-bit millisecond tick that does not wrap.
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/exception.h"
#include "duzudora/platform/rtl/tstream.h"
#include "duzudora/platform/win/win_event.h"

namespace duzudora {

class IZQData;
using IZQDataPtr = std::shared_ptr<IZQData>;

class IZQInterface {
 public:
  virtual ~IZQInterface() = default;
  virtual std::string GetClassName() const = 0;
  virtual IZQDataPtr GetDebugData() = 0;
};

// The demangled name of an object's class, without its namespace.
std::string ClassNameOf(const std::type_info& type);

class TZQObject {
 public:
  virtual ~TZQObject() = default;
  // "<class name>.<calling method>" to the debug log.
  virtual void LogMethodCall(std::source_location caller = std::source_location::current());
  // A new container with the text item "ClassName"; subclasses add their state.
  virtual IZQDataPtr GetDebugData();
  std::string GetClassName() const { return ClassNameOf(typeid(*this)); }
};

class TZQInterfacedObject : public virtual IZQInterface, public std::enable_shared_from_this<TZQInterfacedObject> {
 public:
  virtual void LogMethodCall(std::source_location caller = std::source_location::current());
  IZQDataPtr GetDebugData() override;
  std::string GetClassName() const override { return ClassNameOf(typeid(*this)); }
};

enum class TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

class IEvent : public virtual IZQInterface {
 public:
  virtual void SetEvent() = 0;
  virtual void ResetEvent() = 0;
  virtual TWaitResult WaitFor(uint32_t timeoutMs) = 0;
  virtual TWaitResult WaitForEver() = 0;
  // Null when the event could not be made.
  virtual WinEvent* GetHandle() = 0;
};
using IEventPtr = std::shared_ptr<IEvent>;

class TZQInterfacedEvent : public TZQInterfacedObject, public IEvent {
 public:
  enum class TZQResetMode : uint8_t { rmAutomaticReset, rmManualReset };

  // The name is accepted for the shape of the call; events are process-local.
  TZQInterfacedEvent(bool manualReset, bool initialState, const std::string& name = "");
  TZQInterfacedEvent(TZQResetMode resetMode, bool initialState);

  void SetEvent() override;
  void ResetEvent() override;
  TWaitResult WaitFor(uint32_t timeoutMs) override;
  TWaitResult WaitForEver() override;
  WinEvent* GetHandle() override { return handle_.get(); }

 private:
  EventHandle handle_;
};

// The event of `events` that ended the wait (the first one with waitAll), or
// null after the time-out, for a null entry or a failed wait.
IEventPtr WaitForMultipleEvents(std::span<const IEventPtr> events, uint32_t timeoutMs, bool waitAll);

// Positions and sizes are signed 32-bit; seeks clamp to 0..size.
class TZQStaticBufferStream : public TStream {
 public:
  DUZ_DECLARE_EXCEPTION(EZQStaticBufferStream, Exception);

  TZQStaticBufferStream(void* buffer, int32_t size) { SetBuffer(buffer, size); }
  // Read-only use: writes would go into the caller's buffer.
  TZQStaticBufferStream(const void* buffer, int32_t size) { SetBuffer(const_cast<void*>(buffer), size); }
  void SetBuffer(void* buffer, int32_t size);

  int32_t Read(void* buffer, int32_t count) override;
  // Raises "Static buffer overwrite" and writes nothing past the end.
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  // Always raises "Invalid operation: SetSize".
  void SetSize(int32_t newSize) override;
  int32_t Size() override { return size_; }

 private:
  uint8_t* buffer_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
};

// A stream over its own byte string (the caller's string is copied, never changed).
class TZQStringStream : public TStream {
 public:
  explicit TZQStringStream(std::string data = {}) : data_(std::move(data)) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  void SetSize(int32_t newSize) override;
  int32_t Size() override { return static_cast<int32_t>(data_.size()); }

  const std::string& DataString() const { return data_; }
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

 private:
  std::string data_;
  int32_t position_ = 0;
};

// A stream over its own byte array.
class TZQByteStream : public TStream {
 public:
  explicit TZQByteStream(std::vector<uint8_t> bytes = {}) { SetBytes(std::move(bytes)); }
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, uint16_t origin) override;
  void SetSize(int32_t newSize) override;
  int32_t Size() override { return static_cast<int32_t>(bytes_.size()); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void SetBytes(std::vector<uint8_t> bytes);
  // Hands the array to the caller and leaves the stream empty.
  std::vector<uint8_t> TakeBytes();
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<uint8_t> bytes_;
  int32_t position_ = 0;
};

// The process-wide 64-bit millisecond tick: wrap count × 2^32 + the 32-bit
// tick, the wrap count starting at 1, so every value is above any 32-bit tick
// and values never go down.
class TZQTickCount64 {
 public:
  // Run at start-up; tests run it again after installing their clock.
  static void InitTickCount64();
  static int64_t GetTickCount64();
};

int64_t GetZQTickCount64();

}  // namespace duzudora
