/*
 * Implements memory streams, waitable events, a 64-bit tick counter, and lock-guarded values that
 * load from and save to named entries of IZQData. A guarded object takes its lock as four begin
 * and end methods, and a scope object holds the read or write side while the Do methods work on
 * the value. SynchSetValue reports a real change after the write lock is released. Groups pass
 * loading, saving and comparing on to their members, and turn a member's change report into one of
 * their own. The streams share helpers that keep positions and counts in bounds.
 */
#include "duzudora/core/zq_classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/win/win_spin_lock.h"
#include "duzudora/platform/win/win_time.h"

namespace duzudora {

// Gives the part after the last "::", so "duzudora::TZQStringStream" becomes "TZQStringStream". If
// demangling fails, the raw type name goes through the same cut.
std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

namespace {

// The class comes from the argument and just the last part of the name from the source location.
// With call-stack information off, the text after the dot is "Unknown proc location".
void LogCall(const std::string& className, const std::source_location& caller) {
  LogDebugMessage(className + "." + ExtractShortProcName(CallerProcName(caller)));
}

// The common start of the debug records: overrides fetch this record from their base and add
// entries, as TZQSynchronizedCustomZQDataObject does.
IZQDataPtr DebugDataOf(const std::string& className) {
  IZQDataPtr data = CreateZQData();
  data->WriteText("ClassName", Utf8ToUtf16(className));
  return data;
}

// The new position for a seek over `size` bytes, clamped to 0..size; an
// unknown origin leaves the position.
int32_t SeekTarget(int32_t position, int32_t size, int32_t offset, uint16_t origin) {
  // Worked out in 64 bits, so that adding the offset cannot overflow before the clamp. With size
  // 10, soFromEnd and offset -3 give 7, while offset 5 gives 15 and is clamped to 10.
  int64_t target = position;
  switch (origin) {
    case soFromBeginning:
      target = offset;
      break;
    case soFromCurrent:
      target = int64_t{position} + offset;
      break;
    case soFromEnd:
      target = int64_t{size} + offset;
      break;
    default:
      break;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(target, 0, size));
}

// Copies out of a store of `size` bytes at `position`; the count moved.
int32_t ReadFrom(const uint8_t* store, int32_t size, int32_t& position, void* buffer, int32_t count) {
  // A short read is not an error: with size 10, position 8 and count 5, two bytes are copied and
  // the position becomes 10.
  const int32_t n = std::min(count, size - position);
  // Covers the end of the store as well as a zero or negative count; a negative n would become a
  // huge size_t in memcpy.
  if (n <= 0) return 0;
  std::memcpy(buffer, store + position, static_cast<size_t>(n));
  position += n;
  return n;
}

// Writes into a growable store, lengthening it to exactly the end of the write.
template <typename Store>
int32_t WriteInto(Store& store, int32_t& position, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // The sum is made in 64 bits so the limit check sees the true end. It comes before the resize,
  // so a refused write leaves store and position as they were.
  const int64_t end = int64_t{position} + count;
  if (end > INT32_MAX) throw EWriteError(kWriteErrorText);
  // Grows but never shrinks: with 10 bytes, position 8 and count 5 the store becomes 13 long,
  // while an overwrite in the middle keeps its length.
  if (end > static_cast<int64_t>(store.size())) store.resize(static_cast<size_t>(end));
  std::memcpy(reinterpret_cast<uint8_t*>(store.data()) + position, buffer, static_cast<size_t>(count));
  position = static_cast<int32_t>(end);
  return count;
}

// Replaces the content of an existing file. Binary mode keeps line-end bytes as they are. Failing
// to open and failing to write raise different exceptions.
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

// Any mode other than rmManualReset makes an event that resets itself automatically.
TZQInterfacedEvent::TZQInterfacedEvent(TZQResetMode resetMode, bool initialState)
    : TZQInterfacedEvent(resetMode == TZQResetMode::rmManualReset, initialState) {}

// The namespace prefix is needed: inside the class, the plain name would find this member and not
// the free function that takes a handle.
void TZQInterfacedEvent::SetEvent() { duzudora::SetEvent(handle_); }
void TZQInterfacedEvent::ResetEvent() { duzudora::ResetEvent(handle_); }

TWaitResult TZQInterfacedEvent::WaitFor(uint32_t timeoutMs) {
  // An event without a handle is reported as an error at once, without waiting for the timeout.
  if (!handle_) return TWaitResult::wrError;
  switch (WaitForSingleObject(handle_, timeoutMs)) {
    case WAIT_OBJECT_0:
      return TWaitResult::wrSignaled;
    case WAIT_TIMEOUT:
      return TWaitResult::wrTimeout;
    case WAIT_ABANDONED_0:
      return TWaitResult::wrAbandoned;
    default:
      return TWaitResult::wrError;
  }
}

TWaitResult TZQInterfacedEvent::WaitForEver() { return WaitFor(INFINITE); }

// Waits on several events and gives back the one named by the wait result, or null on timeout or
// failure.
IEventPtr WaitForMultipleEvents(std::span<const IEventPtr> events, uint32_t timeoutMs, bool waitAll) {
  std::vector<WinEvent*> handles;
  handles.reserve(events.size());
  // A null event still gets a slot, so that positions in handles match those in events and the
  // result index can be used on both.
  for (const IEventPtr& e : events) handles.push_back(e ? e->GetHandle() : nullptr);
  const uint32_t result = WaitForMultipleObjects(handles, waitAll, timeoutMs);
  // The result codes for a signalled event run upwards from WAIT_OBJECT_0, so WAIT_OBJECT_0 + 2
  // means events[2]. Codes outside the span's range fall through to null.
  if (result >= WAIT_OBJECT_0 && result - WAIT_OBJECT_0 < events.size())
    return events[result - WAIT_OBJECT_0];
  return nullptr;
}

// --- TZQStaticBufferStream ---

void TZQStaticBufferStream::SetBuffer(void* buffer, int32_t size) {
  // The stream keeps a pointer to the caller's memory and copies nothing, so the buffer must stay
  // valid while the stream is in use. A negative size counts as 0.
  buffer_ = static_cast<uint8_t*>(buffer);
  size_ = std::max(size, 0);
  position_ = 0;
}

int32_t TZQStaticBufferStream::Read(void* buffer, int32_t count) {
  return ReadFrom(buffer_, size_, position_, buffer, count);
}

int32_t TZQStaticBufferStream::Write(const void* buffer, int32_t count) {
  if (count > 0) {
    // A write that does not fit is refused as a whole: with size 10 and position 8, three bytes
    // raise the exception and neither the buffer nor the position changes.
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

// The memory belongs to the caller and cannot be lengthened here, so any size is refused.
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
  // A negative size empties the stream; growing it appends zero bytes.
  data_.resize(static_cast<size_t>(std::max(newSize, 0)));
  // Shrinking pulls the position back to the new end. Otherwise the next write would start beyond
  // the data and leave a gap of zero bytes before it.
  position_ = std::min(position_, Size());
}

void TZQStringStream::SaveToStream(TStream& stream) {
  // Writes the whole content whatever the current position, and leaves that position alone. An
  // empty stream writes nothing.
  if (!data_.empty()) stream.WriteBuffer(data_.data(), Size());
}

void TZQStringStream::SaveToFile(const std::string& fileName) {
  // Unlike SaveToStream, an empty stream still has an effect here: the file is created, or cut to
  // zero length.
  WriteFile(fileName, data_.data(), data_.size());
}

// --- TZQByteStream ---

void TZQByteStream::SetBytes(std::vector<uint8_t> bytes) {
  // Takes over the vector by move; the position must restart because it referred to the old
  // content.
  bytes_ = std::move(bytes);
  position_ = 0;
}

// Hands the content to the caller without copying and leaves an empty stream at position 0, ready
// for new writes.
std::vector<uint8_t> TZQByteStream::TakeBytes() {
  position_ = 0;
  return std::exchange(bytes_, {});
}

int32_t TZQByteStream::Read(void* buffer, int32_t count) {
  return ReadFrom(bytes_.data(), Size(), position_, buffer, count);
}

int32_t TZQByteStream::Write(const void* buffer, int32_t count) {
  return WriteInto(bytes_, position_, buffer, count);
}

int32_t TZQByteStream::Seek(int32_t offset, uint16_t origin) {
  position_ = SeekTarget(position_, Size(), offset, origin);
  return position_;
}

void TZQByteStream::SetSize(int32_t newSize) {
  bytes_.resize(static_cast<size_t>(std::max(newSize, 0)));
  // Same rule as in TZQStringStream: with position 8, SetSize(4) moves the position to 4.
  position_ = std::min(position_, Size());
}

void TZQByteStream::SaveToStream(TStream& stream) {
  if (!bytes_.empty()) stream.WriteBuffer(bytes_.data(), Size());
}

void TZQByteStream::SaveToFile(const std::string& fileName) {
  WriteFile(fileName, bytes_.data(), bytes_.size());
}

// --- TZQTickCount64 ---

namespace {

// low is the last 32-bit tick seen and high the upper half of the 64-bit value. As high starts at
// 1, results are never below 4294967296. Both fields are accessed under lock.
struct TickState {
  TSpinLock lock{false};
  uint32_t low = 0;
  uint32_t high = 1;
};

// Built on first use, so initialisers in other units can ask for the tick count before g_tickInit
// has run.
TickState& Tick() {
  static auto* state = new TickState();  // used by finalisers of other units too
  return *state;
}

// Takes the first tick reading during static initialisation, so that wraps are counted from
// program start.
struct TickInit {
  TickInit() { TZQTickCount64::InitTickCount64(); }
} g_tickInit;

}  // namespace

// Starts the count afresh. Calling it after a wrap has been counted would make later values
// smaller than earlier ones.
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
  // The tick must be read inside the lock. Read outside, an older reading could be handled after a
  // newer one from another thread and be taken for a wrap.
  const uint32_t t = duzudora::GetTickCount();
  // A smaller tick means the 32-bit counter has wrapped: with low 4294967290, high 1 and t 5, high
  // becomes 2 and the value 8589934597. This needs calls more often than the counter's period of
  // about 49.7 days, or a wrap goes unseen.
  if (t < s.low) ++s.high;
  s.low = t;
  const int64_t value = (int64_t{s.high} << 32) + s.low;
  s.lock.Exit();
  return value;
}

int64_t GetZQTickCount64() { return TZQTickCount64::GetTickCount64(); }

}  // namespace duzudora

// ===========================================================================
// Synchronised objects.

namespace duzudora {

namespace {

// Wraps the chosen kind of lock in the universal interface, so the classes below need not know
// which one they use.
IZQUniversalSynchronizerPtr SynchronizerFor(TZQSynchronType aSynchronType) {
  switch (aSynchronType) {
    // Even without locking there is a real synchronizer object, so callers need no null check
    // before using its methods.
    case TZQSynchronType::stNoSynch:
      return TZQUniversalSynchronizer::CreateUnlocked();
    case TZQSynchronType::stNRCS:
      return TZQUniversalSynchronizer::Create(
          std::shared_ptr<IZQNonRecursiveCriticalSection>(TZQNonRecursiveCriticalSection::Create()));
    case TZQSynchronType::stUREW:
      return TZQUniversalSynchronizer::Create(std::shared_ptr<IZQUnlimitedReadExclusiveWriteSynchronizer>(
          TZQUnlimitedReadExclusiveWriteSynchronizer::Create()));
    case TZQSynchronType::stCS:
      return TZQUniversalSynchronizer::Create(
          std::shared_ptr<IZQCriticalSection>(TZQCriticalSection::Create()));
    case TZQSynchronType::stMREW:
      return TZQUniversalSynchronizer::Create(
          std::shared_ptr<IZQMREWSynchronizer>(TZQMREWSynchronizer::Create()));
  }
  // Reached by values that match no case, for example a number cast to the enum.
  throw Exception("Invalid SynchronType");
}

// Holds one side of an object's lock for a scope, also when the scope is
// left by an exception.
class TLockScope {
 public:
  // If aBegin throws, the destructor does not run, so aEnd is not called for a lock that was never
  // taken.
  TLockScope(const TThreadMethod& aBegin, const TThreadMethod& aEnd) : FEnd(aEnd) { aBegin(); }
  ~TLockScope() { FEnd(); }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

 private:
  // A reference, not a copy: the method passed in must outlive the scope. The users here pass
  // members of the locked object.
  const TThreadMethod& FEnd;
};

// Being noreturn, it can stand as the whole body of a function that has a result.
[[noreturn]] void RaiseForbidden() { throw Exception("Forbidden"); }

}  // namespace

TZQObjectLock::TZQObjectLock(TZQSynchronType aSynchronType) : Synchronizer(SynchronizerFor(aSynchronType)) {}
// Uses a synchronizer the caller already has, so several objects can share one lock. The unnamed
// int just tells this overload apart.
TZQObjectLock::TZQObjectLock(IZQUniversalSynchronizerPtr aSynchronizer, int)
    : Synchronizer(std::move(aSynchronizer)) {
  // Null means no locking. The replacement keeps Synchronizer set, as the TZQSynchronizedObject
  // constructor calls it without a check.
  if (!Synchronizer) Synchronizer = TZQUniversalSynchronizer::CreateUnlocked();
}

// ---- TZQSynchronizedObject ---------------------------------------------------------

TZQSynchronizedObject::TZQSynchronizedObject(TZQObjectLock ALock) : FLock(std::move(ALock.Synchronizer)) {
  // Fetches the four methods once; the lock scopes below use these members and do not go back to
  // FLock.
  FLock->GetSynchMethods(BeginRead, EndRead, BeginWrite, EndWrite);
}

bool TZQSynchronizedObject::IsEmpty() {
  TLockScope lock(BeginRead, EndRead);
  return DoIsEmpty();
}

// Gives out the methods of this object's own lock, so a caller can hold the same lock around work
// of its own.
void TZQSynchronizedObject::GetSynchMethods(TThreadMethod& ABeginRead, TThreadMethod& AEndRead,
                                            TThreadMethod& ABeginWrite, TThreadMethod& AEndWrite) {
  ABeginRead = BeginRead;
  AEndRead = EndRead;
  ABeginWrite = BeginWrite;
  AEndWrite = EndWrite;
}

bool TZQSynchronizedObject::SynchIsEqual(const void* AValue) {
  TLockScope lock(BeginRead, EndRead);
  return DoIsEqual(AValue);
}

void TZQSynchronizedObject::SynchGetValue(void* AValue) {
  TLockScope lock(BeginRead, EndRead);
  DoGetValue(AValue);
}

void TZQSynchronizedObject::SynchSetValue(const void* AValue) {
  {
    TLockScope lock(BeginWrite, EndWrite);
    // Setting an equal value changes nothing, and this return also skips the report. Comparing and
    // storing under one write lock keeps other writers out between the two.
    if (DoIsEqual(AValue)) return;
    DoSetValue(AValue);
  }
  // Called after the inner block has released the write lock, so a handler can read or set this
  // object without meeting a lock still held here.
  NotifyChange();
}

// Gives a pointer to this object for change handlers. When a shared pointer owns the object, the
// result shares that ownership while pointing at the interface part.
IZQSynchronizedObjectPtr TZQSynchronizedObject::Self() {
  auto* self = static_cast<IZQSynchronizedObject*>(this);
  if (std::shared_ptr<TZQInterfacedObject> owner = weak_from_this().lock())
    return IZQSynchronizedObjectPtr(std::move(owner), self);
  // Non-null but without ownership: the receiver must not keep it beyond the life of the object.
  return IZQSynchronizedObjectPtr(std::shared_ptr<void>(), self);  // not held by a shared pointer
}

void TZQSynchronizedObject::NotifyChange() {
  // Works on a copy, so a handler that replaces or clears FOnSyncObjectChange does not destroy the
  // callable that is running.
  const TZQOnSyncObjectChange handler = FOnSyncObjectChange;
  if (handler) handler(Self());
}

// ---- TZQSynchronizedCustomZQDataObject ----------------------------------------------

IZQDataPtr TZQSynchronizedCustomZQDataObject::SaveToZQData() {
  // Creates an empty record and lets the overload that takes one fill it, so derived classes
  // supply just that overload.
  IZQDataPtr data = CreateZQData();
  SaveToZQData(data);
  return data;
}

IZQDataPtr TZQSynchronizedCustomZQDataObject::GetDebugData() {
  // Starts from the base record and nests the saved state under its own name, so its entries
  // cannot clash with "ClassName".
  IZQDataPtr data = TZQSynchronizedObject::GetDebugData();
  data->WriteZQData("SaveToZQData", SaveToZQData());
  return data;
}

// ---- TZQSynchronizedZQDataObject ------------------------------------------------------

TZQSynchronizedZQDataObject::TZQSynchronizedZQDataObject(TZQObjectLock ALock, std::string AZQDataName)
    : TZQSynchronizedCustomZQDataObject(std::move(ALock)), FZQDataName(std::move(AZQDataName)) {}

// Loads the value if the record has an entry of this name. Otherwise the value stays as it is and
// the result is false.
bool TZQSynchronizedZQDataObject::LoadFromZQDataIfGiven(const IZQDataPtr& AData) {
  const int32_t index = AData->IndexOf(FZQDataName);
  if (index >= 0) DoLoadFromZQData(AData, index);
  return index >= 0;
}

void TZQSynchronizedZQDataObject::LoadFromZQData(const IZQDataPtr& AData) {
  // In contrast to LoadFromZQDataIfGiven, a missing entry resets the value to its default.
  if (!LoadFromZQDataIfGiven(AData)) SetToDefault();
}

void TZQSynchronizedZQDataObject::SaveToZQData(const IZQDataPtr& AData) {
  DoSaveToZQData(AData, FZQDataName);
}

bool TZQSynchronizedZQDataObject::IsEqualWithZQData(const IZQDataPtr& AData) {
  return DoIsEqualWithZQData(AData, FZQDataName);
}

// ---- values ------------------------------------------------------------------------------

namespace {
// UTF-16 units of a text kept as UTF-8.
int32_t TextLength(const std::string& aText) { return static_cast<int32_t>(Utf8ToUtf16(aText).size()); }
// A negative length becomes 0; cast directly to size_t, -1 would ask for an enormous string.
size_t NewLength(int32_t aLength) { return aLength > 0 ? static_cast<size_t>(aLength) : 0; }
}  // namespace

TZQTSString::TZQTSString(const std::string& AValue, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), nullptr) {
  // Stores the first value directly, not through SetValue: the object is still being built, so
  // there is nobody to lock out or to notify.
  DoSetValue(&AValue);
}
TZQTSString::TZQTSString(std::string* AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), AValueRef) {}
std::shared_ptr<TZQTSString> TZQTSString::Create(const std::string& AValue, TZQObjectLock ALock,
                                                 const std::string& AZQDataName) {
  // Made as a shared object, so that Self can later find an owner and hand out owning pointers.
  return std::make_shared<TZQTSString>(AValue, std::move(ALock), AZQDataName);
}
// Counts bytes, unlike TZQTSText, which counts UTF-16 units: "é" held as UTF-8 is 2 here and 1
// there.
int32_t TZQTSString::Length() { return static_cast<int32_t>(GetValue().size()); }
void TZQTSString::SetLength(int32_t ANewLength) {
  TLockScope lock(BeginWrite, EndWrite);
  // Changes the string in place under the write lock; added characters are zero.
  FTarget->resize(NewLength(ANewLength));
}
void TZQTSString::DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) {
  SetValue(AData->ReadString(AIndex));
}
void TZQTSString::DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) {
  AData->WriteString(AName, GetValue());
}
bool TZQTSString::DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) {
  return IsEqual(AData->ReadString(AName, std::string()));
}

// Works on the caller's variable, which must outlive this object. No value is stored at
// construction, so the variable keeps its content.
TZQTSStringRef::TZQTSStringRef(std::string& AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSString(&AValueRef, std::move(ALock), std::move(AZQDataName)) {}
std::shared_ptr<TZQTSStringRef> TZQTSStringRef::Create(std::string& AValueRef, TZQObjectLock ALock,
                                                       const std::string& AZQDataName) {
  return std::make_shared<TZQTSStringRef>(AValueRef, std::move(ALock), AZQDataName);
}

TZQTSText::TZQTSText(const std::string& AValue, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), nullptr) {
  DoSetValue(&AValue);
}
TZQTSText::TZQTSText(std::string* AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), AValueRef) {}
std::shared_ptr<TZQTSText> TZQTSText::Create(const std::string& AValue, TZQObjectLock ALock,
                                             const std::string& AZQDataName) {
  return std::make_shared<TZQTSText>(AValue, std::move(ALock), AZQDataName);
}
int32_t TZQTSText::Length() { return TextLength(GetValue()); }
void TZQTSText::SetLength(int32_t ANewLength) {
  TLockScope lock(BeginWrite, EndWrite);
  // Resized as UTF-16 so that the new length is in the same units as Length; cutting the UTF-8
  // bytes could split a character.
  std::u16string units = Utf8ToUtf16(*FTarget);
  units.resize(NewLength(ANewLength));
  *FTarget = Utf16ToUtf8(units);
}
void TZQTSText::DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) {
  // Records hold text as UTF-16 while the value is kept as UTF-8, so loading, saving and comparing
  // convert at this border.
  SetValue(Utf16ToUtf8(AData->ReadText(AIndex)));
}
void TZQTSText::DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) {
  AData->WriteText(AName, Utf8ToUtf16(GetValue()));
}
bool TZQTSText::DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) {
  return IsEqual(Utf16ToUtf8(AData->ReadText(AName, std::u16string())));
}

TZQTSTextRef::TZQTSTextRef(std::string& AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSText(&AValueRef, std::move(ALock), std::move(AZQDataName)) {}
std::shared_ptr<TZQTSTextRef> TZQTSTextRef::Create(std::string& AValueRef, TZQObjectLock ALock,
                                                   const std::string& AZQDataName) {
  return std::make_shared<TZQTSTextRef>(AValueRef, std::move(ALock), AZQDataName);
}

TZQTSInteger::TZQTSInteger(int32_t AValue, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), nullptr) {
  DoSetValue(&AValue);
}
TZQTSInteger::TZQTSInteger(int32_t* AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), AValueRef) {}
std::shared_ptr<TZQTSInteger> TZQTSInteger::Create(int32_t AValue, TZQObjectLock ALock,
                                                   const std::string& AZQDataName) {
  return std::make_shared<TZQTSInteger>(AValue, std::move(ALock), AZQDataName);
}
// Returns the value held before, while the increment and decrement below return the new one.
int32_t TZQTSInteger::InterlockedExchange(int32_t AValue) { return Atomic().exchange(AValue); }
int32_t TZQTSInteger::InterlockedIncrement() {
  // fetch_add gives the old value, so 1 is added again for the result. Unsigned arithmetic makes
  // 2147483647 wrap to -2147483648 without signed overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(Atomic().fetch_add(1)) + 1u);
}
int32_t TZQTSInteger::InterlockedDecrement() {
  // The same in the other direction: -2147483648 gives 2147483647.
  return static_cast<int32_t>(static_cast<uint32_t>(Atomic().fetch_sub(1)) - 1u);
}
// For the range 5 to 10, 3 becomes 5 and 12 becomes 10; a value already inside, such as 7, is not
// set again.
void TZQTSInteger::EnsureRange(int32_t AMinValue, int32_t AMaxValue) {
  const int32_t v = GetValue();
  if (v < AMinValue)
    SetValue(AMinValue);
  else if (v > AMaxValue)
    SetValue(AMaxValue);
}
bool TZQTSInteger::InRange(int32_t AMinValue, int32_t AMaxValue) {
  // Read once, so both bounds are tested against the same value even if another thread changes it
  // meanwhile.
  const int32_t v = GetValue();
  return AMinValue <= v && v <= AMaxValue;
}
void TZQTSInteger::DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) {
  SetValue(AData->ReadInteger(AIndex));
}
void TZQTSInteger::DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) {
  AData->WriteInteger(AName, GetValue());
}
bool TZQTSInteger::DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) {
  // Passes 0 as the fallback for a missing entry; the string, text and boolean versions pass an
  // empty value or false in the same way.
  return IsEqual(AData->ReadInteger(AName, 0));
}

TZQTSIntegerRef::TZQTSIntegerRef(int32_t& AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSInteger(&AValueRef, std::move(ALock), std::move(AZQDataName)) {}
std::shared_ptr<TZQTSIntegerRef> TZQTSIntegerRef::Create(int32_t& AValueRef, TZQObjectLock ALock,
                                                         const std::string& AZQDataName) {
  return std::make_shared<TZQTSIntegerRef>(AValueRef, std::move(ALock), AZQDataName);
}

TZQTSBoolean::TZQTSBoolean(bool AValue, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), nullptr) {
  DoSetValue(&AValue);
}
TZQTSBoolean::TZQTSBoolean(bool* AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSValue(std::move(ALock), std::move(AZQDataName), AValueRef) {}
std::shared_ptr<TZQTSBoolean> TZQTSBoolean::Create(bool AValue, TZQObjectLock ALock,
                                                   const std::string& AZQDataName) {
  return std::make_shared<TZQTSBoolean>(AValue, std::move(ALock), AZQDataName);
}
void TZQTSBoolean::DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) {
  SetValue(AData->ReadBoolean(AIndex));
}
void TZQTSBoolean::DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) {
  AData->WriteBoolean(AName, GetValue());
}
bool TZQTSBoolean::DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) {
  return IsEqual(AData->ReadBoolean(AName, false));
}

TZQTSBooleanRef::TZQTSBooleanRef(bool& AValueRef, TZQObjectLock ALock, std::string AZQDataName)
    : TZQTSBoolean(&AValueRef, std::move(ALock), std::move(AZQDataName)) {}
std::shared_ptr<TZQTSBooleanRef> TZQTSBooleanRef::Create(bool& AValueRef, TZQObjectLock ALock,
                                                         const std::string& AZQDataName) {
  return std::make_shared<TZQTSBooleanRef>(AValueRef, std::move(ALock), AZQDataName);
}

// ---- packed groups ---------------------------------------------------------------------

TZQPackedCustomZQDataObject::TZQPackedCustomZQDataObject(TZQObjectLock ALock)
    : TZQSynchronizedCustomZQDataObject(std::move(ALock)) {}

TZQPackedCustomZQDataObject::~TZQPackedCustomZQDataObject() {
  // A member may outlive the group: it must not report to a group that is gone.
  const TZQOnSyncObjectChange own = GroupHandler();
  for (const auto& member : FObjects) {
    // Clears the handler just where it is still this group's own; one set by somebody else stays
    // in place.
    if (member && IsSameMethod(member->GetOnSyncObjectChange(), own)) member->SetOnSyncObjectChange({});
  }
}

std::shared_ptr<TZQPackedCustomZQDataObject> TZQPackedCustomZQDataObject::Create(TZQObjectLock ALock) {
  return std::make_shared<TZQPackedCustomZQDataObject>(std::move(ALock));
}

// Bound to the plain this pointer, which does not keep the group alive. That is why the destructor
// has to detach it.
TZQOnSyncObjectChange TZQPackedCustomZQDataObject::GroupHandler() {
  return BindMethod<&TZQPackedCustomZQDataObject::DoSyncObjectChange>(this);
}

void TZQPackedCustomZQDataObject::Append(const IZQSynchronizedCustomZQDataObjectPtr& AObject) {
  if (!AObject) return;
  {
    // Guards just the list; it is released before the member's own methods are called.
    std::lock_guard<std::mutex> guard(FObjectsLock);
    FObjects.push_back(AObject);
  }
  // A member that already has a handler keeps it, so its changes are not reported through this
  // group.
  if (!AObject->GetOnSyncObjectChange()) AObject->SetOnSyncObjectChange(GroupHandler());
}

void TZQPackedCustomZQDataObject::Add(const IZQSynchronizedCustomZQDataObjectPtr& ASyncZQDataObject1,
                                      const IZQSynchronizedCustomZQDataObjectPtr& ASyncZQDataObject2) {
  Append(ASyncZQDataObject1);
  Append(ASyncZQDataObject2);
}

void TZQPackedCustomZQDataObject::Add(const TZQSynchronizedObjArray& ASyncZQDataArray) {
  {
    std::lock_guard<std::mutex> guard(FObjectsLock);
    if (FObjects.empty()) {
      FObjects = ASyncZQDataArray;
      return;
    }
  }
  for (const auto& member : ASyncZQDataArray) Append(member);
}

// Returns a copy, so callers can walk the members without holding FObjectsLock, and the shared
// pointers keep them alive meanwhile. A member added during the walk is not seen.
TZQSynchronizedObjArray TZQPackedCustomZQDataObject::Members() {
  std::lock_guard<std::mutex> guard(FObjectsLock);
  return FObjects;
}

// The member's identity is dropped: listeners of the group receive the group itself as the changed
// object.
void TZQPackedCustomZQDataObject::DoSyncObjectChange(const IZQSynchronizedObjectPtr&) { NotifyChange(); }

// Stops at the first member that has content. A group without members is empty, and null entries
// are skipped.
bool TZQPackedCustomZQDataObject::DoIsEmpty() {
  for (const auto& member : Members()) {
    if (member && !member->IsEmpty()) return false;
  }
  return true;
}

// A group has no single value, so the three value operations raise an exception. The lock taken by
// the calling Synch method is still released by its scope.
bool TZQPackedCustomZQDataObject::DoIsEqual(const void*) { RaiseForbidden(); }
void TZQPackedCustomZQDataObject::DoGetValue(void*) { RaiseForbidden(); }
void TZQPackedCustomZQDataObject::DoSetValue(const void*) { RaiseForbidden(); }

void TZQPackedCustomZQDataObject::SetToDefault() {
  // The list is copied before the group's lock is taken, so FObjectsLock is not held while waiting
  // for that lock. The load, save and compare methods below keep the same order.
  const TZQSynchronizedObjArray members = Members();
  TLockScope lock(BeginWrite, EndWrite);
  for (const auto& member : members) member->SetToDefault();
}

bool TZQPackedCustomZQDataObject::LoadFromZQDataIfGiven(const IZQDataPtr& AData) {
  const TZQSynchronizedObjArray members = Members();
  TLockScope lock(BeginWrite, EndWrite);
  bool any = false;
  // The call stands left of the "||" so that it runs for each member. With the operands swapped,
  // loading would stop after the first member that found its entry.
  for (const auto& member : members) any = member->LoadFromZQDataIfGiven(AData) || any;
  return any;
}

void TZQPackedCustomZQDataObject::LoadFromZQData(const IZQDataPtr& AData) {
  const TZQSynchronizedObjArray members = Members();
  TLockScope lock(BeginWrite, EndWrite);
  // Members decide for themselves what a missing entry means; a TZQSynchronizedZQDataObject goes
  // back to its default.
  for (const auto& member : members) member->LoadFromZQData(AData);
}

void TZQPackedCustomZQDataObject::SaveToZQData(const IZQDataPtr& AData) {
  const TZQSynchronizedObjArray members = Members();
  // Saving leaves the members unchanged, so the read side is enough.
  TLockScope lock(BeginRead, EndRead);
  for (const auto& member : members) member->SaveToZQData(AData);
}

bool TZQPackedCustomZQDataObject::IsEqualWithZQData(const IZQDataPtr& AData) {
  const TZQSynchronizedObjArray members = Members();
  TLockScope lock(BeginRead, EndRead);
  for (const auto& member : members) {
    // The first difference settles the result; a group without members equals any record.
    if (!member->IsEqualWithZQData(AData)) return false;
  }
  return true;
}

// A group whose members live in a nested record under FZQDataName, where the base class uses the
// given record directly. With the name "Options", a member "Width" is stored as Width inside
// Options.
TZQPackedZQDataObject::TZQPackedZQDataObject(TZQObjectLock ALock, std::string AZQDataName)
    : TZQPackedCustomZQDataObject(std::move(ALock)), FZQDataName(std::move(AZQDataName)) {}

std::shared_ptr<TZQPackedZQDataObject> TZQPackedZQDataObject::CreateWithZQDataName(
    TZQObjectLock ALock, const std::string& AZQDataName) {
  return std::make_shared<TZQPackedZQDataObject>(std::move(ALock), AZQDataName);
}

bool TZQPackedZQDataObject::LoadFromZQDataIfGiven(const IZQDataPtr& AData) {
  const int32_t index = AData->IndexOf(FZQDataName);
  // Without the nested record no member is touched and the caller learns that nothing was loaded.
  if (index < 0) return false;
  return TZQPackedCustomZQDataObject::LoadFromZQDataIfGiven(AData->ReadZQData(index));
}

void TZQPackedZQDataObject::LoadFromZQData(const IZQDataPtr& AData) {
  TZQPackedCustomZQDataObject::LoadFromZQData(AData->ReadZQData(FZQDataName));
}

void TZQPackedZQDataObject::SaveToZQData(const IZQDataPtr& AData) {
  // The record returned by WriteZQData is the one the members write to, so their names need to be
  // unique just within this group.
  TZQPackedCustomZQDataObject::SaveToZQData(AData->WriteZQData(FZQDataName));
}

bool TZQPackedZQDataObject::IsEqualWithZQData(const IZQDataPtr& AData) {
  // The members are compared with the nested record, matching where SaveToZQData puts them.
  return TZQPackedCustomZQDataObject::IsEqualWithZQData(AData->ReadZQData(FZQDataName));
}

}  // namespace duzudora
