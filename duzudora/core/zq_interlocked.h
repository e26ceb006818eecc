#pragma once
// The interlocked records and the interlocked value of any type.
#include <atomic>
#include <cstdint>
#include <utility>

#include "duzudora/platform/win/win_spin_lock.h"

namespace duzudora {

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
