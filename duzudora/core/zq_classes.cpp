#include "duzudora/core/zq_classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/win/win_spin_lock.h"
#include "duzudora/platform/win/win_time.h"

namespace duzudora {

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

namespace {

void LogCall(const std::string& className, const std::source_location& caller) {
  LogDebugMessage(className + "." + ExtractShortProcName(CallerProcName(caller)));
}

IZQDataPtr DebugDataOf(const std::string& className) {
  IZQDataPtr data = CreateZQData();
  data->WriteText("ClassName", Utf8ToUtf16(className));
  return data;
}

// The new position for a seek over `size` bytes, clamped to 0..size; an
// unknown origin leaves the position.
int32_t SeekTarget(int32_t position, int32_t size, int32_t offset, uint16_t origin) {
  int64_t target = position;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = int64_t{position} + offset; break;
    case soFromEnd: target = int64_t{size} + offset; break;
    default: break;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(target, 0, size));
}

// Copies out of a store of `size` bytes at `position`; the count moved.
int32_t ReadFrom(const uint8_t* store, int32_t size, int32_t& position, void* buffer, int32_t count) {
  const int32_t n = std::min(count, size - position);
  if (n <= 0) return 0;
  std::memcpy(buffer, store + position, static_cast<size_t>(n));
  position += n;
  return n;
}

// Writes into a growable store, lengthening it to exactly the end of the write.
template <typename Store>
int32_t WriteInto(Store& store, int32_t& position, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t end = int64_t{position} + count;
  if (end > INT32_MAX) throw EWriteError(kWriteErrorText);
  if (end > static_cast<int64_t>(store.size())) store.resize(static_cast<size_t>(end));
  std::memcpy(reinterpret_cast<uint8_t*>(store.data()) + position, buffer, static_cast<size_t>(count));
  position = static_cast<int32_t>(end);
  return count;
}

void WriteFile(const std::string& fileName, const void* data, size_t size) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) throw EFCreateError(FileCreateErrorText(fileName, errno));
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) throw EWriteError(kWriteErrorText);
}

}  // namespace

// --- root classes ---

void TZQObject::LogMethodCall(std::source_location caller) { LogCall(GetClassName(), caller); }
IZQDataPtr TZQObject::GetDebugData() { return DebugDataOf(GetClassName()); }
void TZQInterfacedObject::LogMethodCall(std::source_location caller) { LogCall(GetClassName(), caller); }
IZQDataPtr TZQInterfacedObject::GetDebugData() { return DebugDataOf(GetClassName()); }

// --- events ---

TZQInterfacedEvent::TZQInterfacedEvent(bool manualReset, bool initialState, const std::string&)
    : handle_(CreateEvent(manualReset, initialState)) {}

TZQInterfacedEvent::TZQInterfacedEvent(TZQResetMode resetMode, bool initialState)
    : TZQInterfacedEvent(resetMode == TZQResetMode::rmManualReset, initialState) {}

void TZQInterfacedEvent::SetEvent() { duzudora::SetEvent(handle_); }
void TZQInterfacedEvent::ResetEvent() { duzudora::ResetEvent(handle_); }

TWaitResult TZQInterfacedEvent::WaitFor(uint32_t timeoutMs) {
  if (!handle_) return TWaitResult::wrError;
  switch (WaitForSingleObject(handle_, timeoutMs)) {
    case WAIT_OBJECT_0: return TWaitResult::wrSignaled;
    case WAIT_TIMEOUT: return TWaitResult::wrTimeout;
    case WAIT_ABANDONED_0: return TWaitResult::wrAbandoned;
    default: return TWaitResult::wrError;
  }
}

TWaitResult TZQInterfacedEvent::WaitForEver() { return WaitFor(INFINITE); }

IEventPtr WaitForMultipleEvents(std::span<const IEventPtr> events, uint32_t timeoutMs, bool waitAll) {
  std::vector<WinEvent*> handles;
  handles.reserve(events.size());
  for (const IEventPtr& e : events) handles.push_back(e ? e->GetHandle() : nullptr);
  const uint32_t result = WaitForMultipleObjects(handles, waitAll, timeoutMs);
  if (result >= WAIT_OBJECT_0 && result - WAIT_OBJECT_0 < events.size()) return events[result - WAIT_OBJECT_0];
  return nullptr;
}

// --- TZQStaticBufferStream ---

void TZQStaticBufferStream::SetBuffer(void* buffer, int32_t size) {
  buffer_ = static_cast<uint8_t*>(buffer);
  size_ = std::max(size, 0);
  position_ = 0;
}

int32_t TZQStaticBufferStream::Read(void* buffer, int32_t count) {
  return ReadFrom(buffer_, size_, position_, buffer, count);
}

int32_t TZQStaticBufferStream::Write(const void* buffer, int32_t count) {
  if (count > 0) {
    if (int64_t{position_} + count > size_) throw EZQStaticBufferStream("Static buffer overwrite");
    std::memcpy(buffer_ + position_, buffer, static_cast<size_t>(count));
    position_ += count;
  }
  return count;
}

int32_t TZQStaticBufferStream::Seek(int32_t offset, uint16_t origin) {
  position_ = SeekTarget(position_, size_, offset, origin);
  return position_;
}

void TZQStaticBufferStream::SetSize(int32_t) { throw EZQStaticBufferStream("Invalid operation: SetSize"); }

// --- TZQStringStream ---

int32_t TZQStringStream::Read(void* buffer, int32_t count) {
  return ReadFrom(reinterpret_cast<const uint8_t*>(data_.data()), Size(), position_, buffer, count);
}

int32_t TZQStringStream::Write(const void* buffer, int32_t count) {
  return WriteInto(data_, position_, buffer, count);
}

int32_t TZQStringStream::Seek(int32_t offset, uint16_t origin) {
  position_ = SeekTarget(position_, Size(), offset, origin);
  return position_;
}

void TZQStringStream::SetSize(int32_t newSize) {
  data_.resize(static_cast<size_t>(std::max(newSize, 0)));
  position_ = std::min(position_, Size());
}

void TZQStringStream::SaveToStream(TStream& stream) {
  if (!data_.empty()) stream.WriteBuffer(data_.data(), Size());
}

void TZQStringStream::SaveToFile(const std::string& fileName) { WriteFile(fileName, data_.data(), data_.size()); }

// --- TZQByteStream ---

void TZQByteStream::SetBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  position_ = 0;
}

std::vector<uint8_t> TZQByteStream::TakeBytes() {
  position_ = 0;
  return std::exchange(bytes_, {});
}

int32_t TZQByteStream::Read(void* buffer, int32_t count) {
  return ReadFrom(bytes_.data(), Size(), position_, buffer, count);
}

int32_t TZQByteStream::Write(const void* buffer, int32_t count) { return WriteInto(bytes_, position_, buffer, count); }

int32_t TZQByteStream::Seek(int32_t offset, uint16_t origin) {
  position_ = SeekTarget(position_, Size(), offset, origin);
  return position_;
}

void TZQByteStream::SetSize(int32_t newSize) {
  bytes_.resize(static_cast<size_t>(std::max(newSize, 0)));
  position_ = std::min(position_, Size());
}

void TZQByteStream::SaveToStream(TStream& stream) {
  if (!bytes_.empty()) stream.WriteBuffer(bytes_.data(), Size());
}

void TZQByteStream::SaveToFile(const std::string& fileName) { WriteFile(fileName, bytes_.data(), bytes_.size()); }

// --- TZQTickCount64 ---

namespace {

struct TickState {
  TSpinLock lock{false};
  uint32_t low = 0;
  uint32_t high = 1;
};

TickState& Tick() {
  static auto* state = new TickState();  // used by finalisers of other units too
  return *state;
}

struct TickInit {
  TickInit() { TZQTickCount64::InitTickCount64(); }
} g_tickInit;

}  // namespace

void TZQTickCount64::InitTickCount64() {
  TickState& s = Tick();
  s.lock.Enter();
  s.low = duzudora::GetTickCount();
  s.high = 1;
  s.lock.Exit();
}

int64_t TZQTickCount64::GetTickCount64() {
  TickState& s = Tick();
  s.lock.Enter();
  const uint32_t t = duzudora::GetTickCount();
  if (t < s.low) ++s.high;
  s.low = t;
  const int64_t value = (int64_t{s.high} << 32) + s.low;
  s.lock.Exit();
  return value;
}

int64_t GetZQTickCount64() { return TZQTickCount64::GetTickCount64(); }

}  // namespace duzudora
