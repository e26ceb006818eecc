#pragma once
// Small building blocks: root classes that log their own method calls and
// describe themselves as ZQData, an interfaced event with a wait over several,
// streams over a caller's fixed buffer, a byte string and a byte array, a
// 64-bit millisecond tick that does not wrap, and synchronised objects:
// values guarded by a lock of a kind chosen at construction that persist
// themselves as ZQData, and packed groups of them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <source_location>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/rtl/exception.h"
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

class TZQInterfacedObject : public virtual IZQInterface,
                            public std::enable_shared_from_this<TZQInterfacedObject> {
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

// ---------------------------------------------------------------------------
// Synchronised objects.

enum class TZQSynchronType : uint8_t { stNoSynch, stNRCS, stUREW, stCS, stMREW };
DUZ_ENUM_TYPE_INFO(TZQSynchronType, "stNoSynch", "stNRCS", "stUREW", "stCS", "stMREW");

// The lock of an object: made for a lock kind (Exception "Invalid
// SynchronType" for any other value), or a facade the caller built over a
// lock that several objects share (TZQUniversalSynchronizer::Create).
struct TZQObjectLock {
  TZQObjectLock(TZQSynchronType aSynchronType);  // NOLINT: implicit by design
  template <class S>
  requires std::is_convertible_v<S*, IZQUniversalSynchronizer*> TZQObjectLock(
      std::shared_ptr<S> aSynchronizer)  // NOLINT: implicit by design
      : TZQObjectLock(IZQUniversalSynchronizerPtr(std::move(aSynchronizer)), 0) {}
  IZQUniversalSynchronizerPtr Synchronizer;

 private:
  TZQObjectLock(IZQUniversalSynchronizerPtr aSynchronizer, int);
};

class IZQSynchronizedObject;
using IZQSynchronizedObjectPtr = std::shared_ptr<IZQSynchronizedObject>;
using TZQOnSyncObjectChange = TMethodPtr<void(const IZQSynchronizedObjectPtr& ASender)>;

class IZQSynchronizedObject : public virtual IZQInterface {
 public:
  virtual std::string ToString() = 0;
  virtual bool IsEmpty() = 0;
  virtual void SetToDefault() = 0;
  virtual IZQUniversalSynchronizerPtr GetSynchronizer() = 0;
  virtual void GetSynchMethods(TThreadMethod& ABeginRead, TThreadMethod& AEndRead, TThreadMethod& ABeginWrite,
                               TThreadMethod& AEndWrite) = 0;
  virtual TZQOnSyncObjectChange GetOnSyncObjectChange() = 0;
  virtual void SetOnSyncObjectChange(TZQOnSyncObjectChange AOnChange) = 0;
};

class IZQSynchronizedCustomZQDataObject : public virtual IZQSynchronizedObject {
 public:
  // True when the container held what the object stores.
  virtual bool LoadFromZQDataIfGiven(const IZQDataPtr& AData) = 0;
  virtual void LoadFromZQData(const IZQDataPtr& AData) = 0;
  virtual IZQDataPtr SaveToZQData() = 0;
  virtual void SaveToZQData(const IZQDataPtr& AData) = 0;
  virtual bool IsEqualWithZQData(const IZQDataPtr& AData) = 0;
};
using IZQSynchronizedCustomZQDataObjectPtr = std::shared_ptr<IZQSynchronizedCustomZQDataObject>;
using TZQSynchronizedObjArray = std::vector<IZQSynchronizedCustomZQDataObjectPtr>;

class IZQSynchronizedZQDataObject : public virtual IZQSynchronizedCustomZQDataObject {
 public:
  virtual std::string GetZQDataName() = 0;
  virtual void SetZQDataName(const std::string& AName) = 0;
};

class IZQPackedCustomZQDataObject : public virtual IZQSynchronizedCustomZQDataObject {
 public:
  virtual void Add(const IZQSynchronizedCustomZQDataObjectPtr& ASyncZQDataObject1,
                   const IZQSynchronizedCustomZQDataObjectPtr& ASyncZQDataObject2 = nullptr) = 0;
  virtual void Add(const TZQSynchronizedObjArray& ASyncZQDataArray) = 0;
};
using IZQPackedCustomZQDataObjectPtr = std::shared_ptr<IZQPackedCustomZQDataObject>;

class IZQPackedZQDataObject : public virtual IZQPackedCustomZQDataObject {
 public:
  virtual std::string GetZQDataName() = 0;
  virtual void SetZQDataName(const std::string& AName) = 0;
};

template <class T>
class IZQTSValue : public virtual IZQSynchronizedZQDataObject {
 public:
  using IZQSynchronizedCustomZQDataObject::LoadFromZQData;
  // ADefaultValue when the container lacks the item.
  virtual void LoadFromZQData(const IZQDataPtr& AData, const T& ADefaultValue) = 0;
  virtual bool IsEqual(const T& AValue) = 0;
  virtual T GetValue() = 0;
  virtual void SetValue(const T& AValue) = 0;
};

// An 8-bit (byte) string, stored as a string item.
class IZQTSString : public virtual IZQTSValue<std::string> {
 public:
  virtual int32_t Length() = 0;
  virtual void SetLength(int32_t ANewLength) = 0;
};
// A text (UTF-8 in memory), stored as a UTF-16 text item; lengths count
// UTF-16 units.
class IZQTSText : public virtual IZQTSValue<std::string> {
 public:
  virtual int32_t Length() = 0;
  virtual void SetLength(int32_t ANewLength) = 0;
};
class IZQTSInteger : public virtual IZQTSValue<int32_t> {
 public:
  // Atomic on their own: no lock of the object, no change event.
  virtual int32_t InterlockedExchange(int32_t AValue) = 0;
  virtual int32_t InterlockedIncrement() = 0;
  virtual int32_t InterlockedDecrement() = 0;
  virtual void EnsureRange(int32_t AMinValue, int32_t AMaxValue) = 0;
  virtual bool InRange(int32_t AMinValue, int32_t AMaxValue) = 0;
};
class IZQTSBoolean : public virtual IZQTSValue<bool> {};

// A reference-counted object whose state is guarded by its lock. Reads take
// the read side, changes the write side; a change handler runs after the
// lock is released, on the changing thread, once per actual change.
class TZQSynchronizedObject : public TZQInterfacedObject, public virtual IZQSynchronizedObject {
 public:
  explicit TZQSynchronizedObject(TZQObjectLock ALock);
  TZQSynchronizedObject(const TZQSynchronizedObject&) = delete;
  TZQSynchronizedObject& operator=(const TZQSynchronizedObject&) = delete;

  std::string ToString() override { return GetClassName(); }
  bool IsEmpty() override;
  IZQUniversalSynchronizerPtr GetSynchronizer() override { return FLock; }
  void GetSynchMethods(TThreadMethod& ABeginRead, TThreadMethod& AEndRead, TThreadMethod& ABeginWrite,
                       TThreadMethod& AEndWrite) override;
  TZQOnSyncObjectChange GetOnSyncObjectChange() override { return FOnSyncObjectChange; }
  void SetOnSyncObjectChange(TZQOnSyncObjectChange AOnChange) override { FOnSyncObjectChange = AOnChange; }

 protected:
  // Called with the lock held. The value arguments point at the value type
  // of the subclass.
  virtual bool DoIsEmpty() = 0;
  virtual bool DoIsEqual(const void* AValue) = 0;
  virtual void DoGetValue(void* AValue) = 0;
  virtual void DoSetValue(const void* AValue) = 0;

  // The locked steps.
  bool SynchIsEqual(const void* AValue);
  void SynchGetValue(void* AValue);
  // Silent when equal; else stores and then reports the change.
  void SynchSetValue(const void* AValue);

  // This object as the sender of a change.
  IZQSynchronizedObjectPtr Self();
  void NotifyChange();

  // Taken from the lock, so that locking calls it directly.
  TThreadMethod BeginRead;
  TThreadMethod EndRead;
  TThreadMethod BeginWrite;
  TThreadMethod EndWrite;

 private:
  IZQUniversalSynchronizerPtr FLock;
  TZQOnSyncObjectChange FOnSyncObjectChange;
};

class TZQSynchronizedCustomZQDataObject : public TZQSynchronizedObject,
                                          public virtual IZQSynchronizedCustomZQDataObject {
 public:
  using IZQSynchronizedCustomZQDataObject::SaveToZQData;
  using TZQSynchronizedObject::TZQSynchronizedObject;
  // A new container filled by SaveToZQData(it).
  IZQDataPtr SaveToZQData() override;
  // Adds the nested "SaveToZQData" with what the object saves.
  IZQDataPtr GetDebugData() override;
};

// One named item of a container.
class TZQSynchronizedZQDataObject : public TZQSynchronizedCustomZQDataObject,
                                    public virtual IZQSynchronizedZQDataObject {
 public:
  TZQSynchronizedZQDataObject(TZQObjectLock ALock, std::string AZQDataName);

  bool LoadFromZQDataIfGiven(const IZQDataPtr& AData) override;
  // The default value when the item is missing.
  void LoadFromZQData(const IZQDataPtr& AData) override;
  using TZQSynchronizedCustomZQDataObject::SaveToZQData;
  void SaveToZQData(const IZQDataPtr& AData) override;
  bool IsEqualWithZQData(const IZQDataPtr& AData) override;
  std::string GetZQDataName() override { return FZQDataName; }
  void SetZQDataName(const std::string& AName) override { FZQDataName = AName; }

 protected:
  virtual void DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) = 0;
  virtual void DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) = 0;
  virtual bool DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) = 0;

 private:
  std::string FZQDataName;
};

// The value classes: the value lives in the object, or, for the ...Ref
// classes, in a variable of the caller that must outlive the object.
template <class T, class Intf>
class TZQTSValue : public TZQSynchronizedZQDataObject, public virtual Intf {
 public:
  using TZQSynchronizedZQDataObject::LoadFromZQData;
  using TZQSynchronizedZQDataObject::SaveToZQData;

  T GetValue() override {
    T v{};
    SynchGetValue(&v);
    return v;
  }
  void SetValue(const T& AValue) override { SynchSetValue(&AValue); }
  bool IsEqual(const T& AValue) override { return SynchIsEqual(&AValue); }
  void LoadFromZQData(const IZQDataPtr& AData, const T& ADefaultValue) override {
    if (!LoadFromZQDataIfGiven(AData)) SetValue(ADefaultValue);
  }
  void SetToDefault() override { SetValue(T{}); }

 protected:
  // Without a variable the value is the object's own.
  TZQTSValue(TZQObjectLock ALock, std::string AZQDataName, T* AValueRef)
      : TZQSynchronizedZQDataObject(std::move(ALock), std::move(AZQDataName)),
        FTarget(AValueRef ? AValueRef : &FValue) {}

  bool DoIsEmpty() override { return *FTarget == T{}; }
  bool DoIsEqual(const void* AValue) override { return *FTarget == *static_cast<const T*>(AValue); }
  void DoGetValue(void* AValue) override { *static_cast<T*>(AValue) = *FTarget; }
  void DoSetValue(const void* AValue) override { *FTarget = *static_cast<const T*>(AValue); }

  T FValue{};
  T* const FTarget;
};

class TZQTSString : public TZQTSValue<std::string, IZQTSString> {
 public:
  TZQTSString(const std::string& AValue, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSString> Create(const std::string& AValue, TZQObjectLock ALock,
                                             const std::string& AZQDataName);
  std::string ToString() override { return GetValue(); }
  int32_t Length() override;
  void SetLength(int32_t ANewLength) override;

 protected:
  TZQTSString(std::string* AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  void DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) override;
  void DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) override;
  bool DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) override;
};

class TZQTSStringRef : public TZQTSString {
 public:
  TZQTSStringRef(std::string& AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSStringRef> Create(std::string& AValueRef, TZQObjectLock ALock,
                                                const std::string& AZQDataName);
};

class TZQTSText : public TZQTSValue<std::string, IZQTSText> {
 public:
  TZQTSText(const std::string& AValue, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSText> Create(const std::string& AValue, TZQObjectLock ALock,
                                           const std::string& AZQDataName);
  std::string ToString() override { return GetValue(); }
  int32_t Length() override;
  void SetLength(int32_t ANewLength) override;

 protected:
  TZQTSText(std::string* AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  void DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) override;
  void DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) override;
  bool DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) override;
};

class TZQTSTextRef : public TZQTSText {
 public:
  TZQTSTextRef(std::string& AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSTextRef> Create(std::string& AValueRef, TZQObjectLock ALock,
                                              const std::string& AZQDataName);
};

class TZQTSInteger : public TZQTSValue<int32_t, IZQTSInteger> {
 public:
  TZQTSInteger(int32_t AValue, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSInteger> Create(int32_t AValue, TZQObjectLock ALock,
                                              const std::string& AZQDataName);
  std::string ToString() override { return std::to_string(GetValue()); }
  int32_t InterlockedExchange(int32_t AValue) override;
  int32_t InterlockedIncrement() override;
  int32_t InterlockedDecrement() override;
  // Two locked steps: the read, then a write when out of range.
  void EnsureRange(int32_t AMinValue, int32_t AMaxValue) override;
  bool InRange(int32_t AMinValue, int32_t AMaxValue) override;

 protected:
  TZQTSInteger(int32_t* AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  // Atomic, since the interlocked operations take no lock.
  bool DoIsEmpty() override { return Atomic().load() == 0; }
  bool DoIsEqual(const void* AValue) override {
    return Atomic().load() == *static_cast<const int32_t*>(AValue);
  }
  void DoGetValue(void* AValue) override { *static_cast<int32_t*>(AValue) = Atomic().load(); }
  void DoSetValue(const void* AValue) override { Atomic().store(*static_cast<const int32_t*>(AValue)); }
  void DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) override;
  void DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) override;
  bool DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) override;

 private:
  std::atomic_ref<int32_t> Atomic() { return std::atomic_ref<int32_t>(*FTarget); }
};

class TZQTSIntegerRef : public TZQTSInteger {
 public:
  TZQTSIntegerRef(int32_t& AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSIntegerRef> Create(int32_t& AValueRef, TZQObjectLock ALock,
                                                 const std::string& AZQDataName);
};

class TZQTSBoolean : public TZQTSValue<bool, IZQTSBoolean> {
 public:
  TZQTSBoolean(bool AValue, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSBoolean> Create(bool AValue, TZQObjectLock ALock,
                                              const std::string& AZQDataName);
  std::string ToString() override { return GetValue() ? "True" : "False"; }

 protected:
  TZQTSBoolean(bool* AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  void DoLoadFromZQData(const IZQDataPtr& AData, int32_t AIndex) override;
  void DoSaveToZQData(const IZQDataPtr& AData, const std::string& AName) override;
  bool DoIsEqualWithZQData(const IZQDataPtr& AData, const std::string& AName) override;
};

class TZQTSBooleanRef : public TZQTSBoolean {
 public:
  TZQTSBooleanRef(bool& AValueRef, TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQTSBooleanRef> Create(bool& AValueRef, TZQObjectLock ALock,
                                                 const std::string& AZQDataName);
};

// Loads, saves and compares its members together; puts their items straight
// into the given container. It has no value of its own: the value steps
// raise Exception "Forbidden". Changes of members without a handler of
// their own bubble up as changes of the group.
class TZQPackedCustomZQDataObject : public TZQSynchronizedCustomZQDataObject,
                                    public virtual IZQPackedCustomZQDataObject {
 public:
  explicit TZQPackedCustomZQDataObject(TZQObjectLock ALock);
  ~TZQPackedCustomZQDataObject() override;
  static std::shared_ptr<TZQPackedCustomZQDataObject> Create(TZQObjectLock ALock);

  // A nil first member is not added.
  void Add(const IZQSynchronizedCustomZQDataObjectPtr& ASyncZQDataObject1,
           const IZQSynchronizedCustomZQDataObjectPtr& ASyncZQDataObject2 = nullptr) override;
  // Into an empty group the array becomes the member list as it is, and no
  // member gets the group's handler.
  void Add(const TZQSynchronizedObjArray& ASyncZQDataArray) override;

  std::string ToString() override { return {}; }
  void SetToDefault() override;
  bool LoadFromZQDataIfGiven(const IZQDataPtr& AData) override;
  void LoadFromZQData(const IZQDataPtr& AData) override;
  using TZQSynchronizedCustomZQDataObject::SaveToZQData;
  void SaveToZQData(const IZQDataPtr& AData) override;
  bool IsEqualWithZQData(const IZQDataPtr& AData) override;

 protected:
  virtual void DoSyncObjectChange(const IZQSynchronizedObjectPtr& ASender);
  bool DoIsEmpty() override;
  bool DoIsEqual(const void* AValue) override;
  void DoGetValue(void* AValue) override;
  void DoSetValue(const void* AValue) override;

 private:
  void Append(const IZQSynchronizedCustomZQDataObjectPtr& AObject);
  TZQOnSyncObjectChange GroupHandler();
  // Operations walk a copy taken at their start.
  TZQSynchronizedObjArray Members();

  std::mutex FObjectsLock;
  TZQSynchronizedObjArray FObjects;
};

// Its members live in one nested container named FZQDataName.
class TZQPackedZQDataObject : public TZQPackedCustomZQDataObject, public virtual IZQPackedZQDataObject {
 public:
  TZQPackedZQDataObject(TZQObjectLock ALock, std::string AZQDataName);
  static std::shared_ptr<TZQPackedZQDataObject> CreateWithZQDataName(TZQObjectLock ALock,
                                                                     const std::string& AZQDataName);

  bool LoadFromZQDataIfGiven(const IZQDataPtr& AData) override;
  // A missing nested container is added (empty) to AData and every member
  // takes its default.
  void LoadFromZQData(const IZQDataPtr& AData) override;
  using TZQPackedCustomZQDataObject::SaveToZQData;
  void SaveToZQData(const IZQDataPtr& AData) override;
  bool IsEqualWithZQData(const IZQDataPtr& AData) override;
  std::string GetZQDataName() override { return FZQDataName; }
  void SetZQDataName(const std::string& AName) override { FZQDataName = AName; }

 private:
  std::string FZQDataName;
};

}  // namespace duzudora
