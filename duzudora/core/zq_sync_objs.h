#pragma once
// The program's own locks and interlocked values.
//
// TCriticalSection is the program's class (it shadows the class library's
// one of the same name). Locks are used through their interfaces, held by
// std::shared_ptr, and hand out their operations bound to themselves through
// GetSynchMethods; a holder of those operations keeps its own reference to
// the lock for as long as it calls them.
#include <atomic>
#include <cstdint>
#include <memory>

#include "duzudora/core/zq_method.h"
#include "duzudora/platform/win/win_critical_section.h"
#include "duzudora/platform/win/win_spin_lock.h"

namespace duzudora {

class ICriticalSection {
 public:
  virtual ~ICriticalSection() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
  // True when the calling thread now holds the section (also when it held it
  // already: one more Leave is then needed).
  virtual bool TryEnter() = 0;
  virtual void SetSpinCount(uint32_t aSpinCount) = 0;
  virtual void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) = 0;
};

// A recursive section. The spin count is kept but not needed by the mutex
// underneath.
class TCriticalSection final : public ICriticalSection {
 public:
  TCriticalSection() = default;
  static std::shared_ptr<TCriticalSection> Create();
  static std::shared_ptr<TCriticalSection> CreateAndSetSpinCount(uint32_t aSpinCount);

  void Enter() override { FSection.Enter(); }
  void Leave() override { FSection.Leave(); }
  bool TryEnter() override { return FSection.TryEnter(); }
  void SetSpinCount(uint32_t aSpinCount) override { FSection.SetSpinCount(aSpinCount); }
  void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) override;
  uint32_t SpinCount() const { return FSection.SpinCount(); }

 private:
  WinCriticalSection FSection;
};

class IZQNonRecursiveCriticalSection {
 public:
  virtual ~IZQNonRecursiveCriticalSection() = default;
  virtual bool TryEnter() = 0;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
  virtual void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) = 0;
};

// One 32-bit flag: no owner, no recursion. A waiter yields its time slice
// after each failed attempt. Any thread may leave it; a holder must never
// enter it again.
class TZQNonRecursiveCriticalSection final : public IZQNonRecursiveCriticalSection {
 public:
  static std::shared_ptr<TZQNonRecursiveCriticalSection> Create();

  bool TryEnter() override { return FLocking.exchange(1, std::memory_order_acquire) == 0; }
  void Enter() override;
  void Leave() override { FLocking.store(0, std::memory_order_release); }
  void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) override;

 private:
  std::atomic<int32_t> FLocking{0};
};

class IZQUnlimitedReadExclusiveWriteSynchronizer {
 public:
  virtual ~IZQUnlimitedReadExclusiveWriteSynchronizer() = default;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginWrite() = 0;
  virtual void EndWrite() = 0;
  virtual bool TryBeginWrite() = 0;
  virtual void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                               TThreadMethod& aBeginWrite, TThreadMethod& aEndWrite) = 0;
};

// Readers take no lock at all; writers exclude only each other (re-entrant
// for the writing thread).
class TZQUnlimitedReadExclusiveWriteSynchronizer final
    : public IZQUnlimitedReadExclusiveWriteSynchronizer {
 public:
  static std::shared_ptr<TZQUnlimitedReadExclusiveWriteSynchronizer> Create();

  void BeginRead() override {}
  void EndRead() override {}
  void BeginWrite() override { FLock.Enter(); }
  void EndWrite() override { FLock.Leave(); }
  bool TryBeginWrite() override { return FLock.TryEnter(); }
  void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                       TThreadMethod& aBeginWrite, TThreadMethod& aEndWrite) override;

 private:
  WinCriticalSection FLock;
};

// Four-byte records whose every operation is one interlocked instruction.
// They need no construction (zero is False or 0) and may be copied as the
// fields of their owners.
struct TZQInterlockedBoolean {
  int32_t FValue = 0;

  bool Value() const { return Ref().load() != 0; }
  void SetValue(bool aValue) { Ref().exchange(aValue ? 1 : 0); }
  bool Exchange(bool aValue) { return Ref().exchange(aValue ? 1 : 0) != 0; }
  // Stores aExchange when the value equals aComperand; returns the previous value.
  bool CompareExchange(bool aExchange, bool aComperand);
  bool SetTrue() { return Exchange(true); }
  bool Reset() { return Exchange(false); }
  operator bool() const { return Value(); }
  bool operator!() const { return !Value(); }

 private:
  std::atomic_ref<int32_t> Ref() const { return std::atomic_ref<int32_t>(const_cast<int32_t&>(FValue)); }
};

struct TZQInterlockedInteger {
  int32_t FValue = 0;

  // Add and Sub give the value before; Increment and Decrement the new one.
  int32_t Add(int32_t aValue) { return Ref().fetch_add(aValue); }
  int32_t Sub(int32_t aValue) { return Ref().fetch_sub(aValue); }
  int32_t Increment() { return static_cast<int32_t>(static_cast<uint32_t>(Ref().fetch_add(1)) + 1u); }
  int32_t Decrement() { return static_cast<int32_t>(static_cast<uint32_t>(Ref().fetch_sub(1)) - 1u); }
  int32_t Exchange(int32_t aValue) { return Ref().exchange(aValue); }
  int32_t CompareExchange(int32_t aExchange, int32_t aComperand) {
    Ref().compare_exchange_strong(aComperand, aExchange);
    return aComperand;
  }
  int32_t Value() const { return Ref().load(); }

 private:
  std::atomic_ref<int32_t> Ref() const { return std::atomic_ref<int32_t>(const_cast<int32_t&>(FValue)); }
};

struct TZQInterlockedCardinal {
  int32_t FValue = 0;  // the bits of the unsigned value

  uint32_t Add(uint32_t aValue) { return Ref().fetch_add(aValue); }
  uint32_t Sub(uint32_t aValue) { return Ref().fetch_sub(aValue); }
  uint32_t Increment() { return Ref().fetch_add(1) + 1u; }
  uint32_t Decrement() { return Ref().fetch_sub(1) - 1u; }
  uint32_t Exchange(uint32_t aValue) { return Ref().exchange(aValue); }
  uint32_t CompareExchange(uint32_t aExchange, uint32_t aComperand) {
    Ref().compare_exchange_strong(aComperand, aExchange);
    return aComperand;
  }
  uint32_t Value() const { return Ref().load(); }
  void SetValue(uint32_t aValue) { Ref().exchange(aValue); }

 private:
  std::atomic_ref<uint32_t> Ref() const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<int32_t*>(&FValue)));
  }
};

static_assert(sizeof(TZQInterlockedBoolean) == 4 && sizeof(TZQInterlockedInteger) == 4 &&
              sizeof(TZQInterlockedCardinal) == 4);

// Equality and emptiness of the values a TZQInterlockedValue holds: T's own
// ==, against a default-constructed T. Procedure values are held as
// shared pointers, so that equality is identity of the procedure.
template <typename T>
struct TZQInterlockedValueTraits {
  static bool Equal(const T& a, const T& b) { return a == b; }
  static bool IsEmpty(const T& v) { return Equal(v, T{}); }
};

template <typename T>
class IZQInterlockedValue {
 public:
  virtual ~IZQInterlockedValue() = default;
  virtual T GetValue() = 0;
  virtual void SetValue(const T& aValue) = 0;
  virtual bool GetIsEmpty() = 0;
  virtual T Exchange(const T& aValue) = 0;
  virtual T CompareExchange(const T& aExchange, const T& aComperand) = 0;
  virtual T Clear() = 0;
  // Re-entrant for the calling thread; one Unlock per Lock, on that thread.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

  T Value() { return GetValue(); }
  bool IsEmpty() { return GetIsEmpty(); }
};

// A value of any type behind a re-entrant spin lock.
template <typename T>
class TZQInterlockedValue final : public IZQInterlockedValue<T> {
 public:
  TZQInterlockedValue() = default;
  explicit TZQInterlockedValue(const T& aValue) { SetValue(aValue); }

  T GetValue() override {
    Guard g(*this);
    return FValue;
  }
  void SetValue(const T& aValue) override {
    Guard g(*this);
    FValue = aValue;
  }
  bool GetIsEmpty() override { return TZQInterlockedValueTraits<T>::IsEmpty(GetValue()); }
  T Exchange(const T& aValue) override {
    Guard g(*this);
    T old = std::move(FValue);
    FValue = aValue;
    return old;
  }
  T CompareExchange(const T& aExchange, const T& aComperand) override {
    Guard g(*this);
    T old = FValue;
    if (TZQInterlockedValueTraits<T>::Equal(FValue, aComperand)) FValue = aExchange;
    return old;
  }
  T Clear() override { return Exchange(T{}); }
  void Lock() override {
    if (FLock.IsLockedByCurrentThread())
      ++FLockCount;
    else
      FLock.Enter();
  }
  void Unlock() override {
    if (FLockCount != 0)
      --FLockCount;
    else
      FLock.Exit(true);
  }

 private:
  struct Guard {
    explicit Guard(TZQInterlockedValue& v) : v_(v) { v_.Lock(); }
    ~Guard() { v_.Unlock(); }
    TZQInterlockedValue& v_;
  };

  TSpinLock FLock{true};
  int32_t FLockCount = 0;  // levels the owner holds beyond the first
  T FValue{};
};

}  // namespace duzudora
