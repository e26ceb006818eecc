#pragma once
// The generic thread-safe lists: their interfaces, the list entry record, the
// key and value views with their enumerators, and the two abstract base lists
// TZQBaseList<T> (single items) and TZQBaseList<K,V> (key plus value).
//
// Every list has a private re-entrant lock. Whole-list, search and Try
// operations take it; index-based operations do not, so a caller that
// combines an index with later calls brackets the sequence with Lock/Unlock.
// Removal hooks (ItemRemoved, ObjectRemoved) run after the list is already in
// its new state; the Extract family runs none. Lists are held by
// std::shared_ptr; each interface name with one argument is the single-item
// form and with two the keyed form (IZQBaseList<T>, IZQBaseList<K,V>).
//
// A class that overrides a removal hook clears itself in its own destructor
// (ClearOnDestroy), since a base destructor no longer reaches derived hooks.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "duzudora/core/zq_list_comparer.h"
#include "duzudora/core/zq_list_lock.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(EListError, Exception);

// The largest count and capacity a list accepts.
inline constexpr int32_t ZQListMaxCount = 134217727;

[[noreturn]] void RaiseListIndexError(int64_t AIndex);        // "List index out of bounds (%d)"
[[noreturn]] void RaiseListCountError(int64_t ACount);        // "List count out of bounds (%d)"
[[noreturn]] void RaiseListCapacityError(int64_t ACapacity);  // "List capacity out of bounds (%d)"
[[noreturn]] void RaiseListDuplicatesError();                 // "List does not allow duplicates"
[[noreturn]] void RaiseNegativeLengthError();                 // ERangeError "Range check error"

// Counted element types (texts, shared references) are the ones whose Try
// out arguments come back empty; plain ones keep what the caller passed.
template <class T>
inline constexpr bool ZQIsCountedType = !std::is_trivially_copyable_v<T>;

// The length of an array as a list count, refused past the limit.
inline int32_t ZQListCountOf(size_t ALength) {
  if (ALength > static_cast<size_t>(ZQListMaxCount)) RaiseListCountError(static_cast<int64_t>(ALength));
  return static_cast<int32_t>(ALength);
}

template <class T>
inline void ZQResetCounted(T& AValue) {
  if constexpr (ZQIsCountedType<T>) AValue = T{};
}

// One entry of a keyed list.
template <class K, class V>
struct TZQListItem {
  K FItem{};
  V FObject{};
};

// Entries order by key, then by value (the default entry sort).
template <class K, class V>
struct TZQDefaultOrder<TZQListItem<K, V>> {
  static bool Equals(const TZQListItem<K, V>& ALeft, const TZQListItem<K, V>& ARight) {
    return TZQDefaultOrder<K>::Equals(ALeft.FItem, ARight.FItem) &&
           TZQDefaultOrder<V>::Equals(ALeft.FObject, ARight.FObject);
  }
  static int32_t Compare(const TZQListItem<K, V>& ALeft, const TZQListItem<K, V>& ARight) {
    const int32_t c = TZQDefaultOrder<K>::Compare(ALeft.FItem, ARight.FItem);
    return c != 0 ? c : TZQDefaultOrder<V>::Compare(ALeft.FObject, ARight.FObject);
  }
  static int32_t Hash(const TZQListItem<K, V>& AValue) {
    return TZQDefaultOrder<K>::Hash(AValue.FItem) * 31 + TZQDefaultOrder<V>::Hash(AValue.FObject);
  }
};

template <class T, class V = void>
class TZQBaseList;
template <class T, class V = void>
class TZQListEnumerator;
template <class K, class V>
class TZQListKeysEnumerator;
template <class K, class V>
class TZQListValuesEnumerator;

// ---------------------------------------------------------------------------
// Enumerators and views. None holds a reference on its list; each MoveNext
// reads the count under the list's lock, so items appended meanwhile are seen.

// The position shared by every enumerator: before the first item until the
// first MoveNext.
template <class L>
class TZQListCursor {
 public:
  explicit TZQListCursor(L* AList) : FList(AList) {}
  bool MoveNext() {
    const bool r = FIndex < FList->GetCount() - 1;
    if (r) ++FIndex;
    return r;
  }

 protected:
  L* FList;
  int32_t FIndex = -1;
};

template <class T>
class TZQListEnumerator<T, void> : public TZQListCursor<TZQBaseList<T>> {
 public:
  using TZQListCursor<TZQBaseList<T>>::TZQListCursor;
  // The item at the current position (index error past the count).
  T GetCurrent() const { return this->FList->GetItem(this->FIndex); }
};

template <class K, class V>
class TZQListEnumerator : public TZQListCursor<TZQBaseList<K, V>> {
 public:
  using TZQListCursor<TZQBaseList<K, V>>::TZQListCursor;
  TZQListItem<K, V> GetCurrent() const {
    return {this->FList->GetItem(this->FIndex), this->FList->GetObject(this->FIndex)};
  }
};

template <class K, class V>
class TZQListKeysEnumerator : public TZQListCursor<TZQBaseList<K, V>> {
 public:
  using TZQListCursor<TZQBaseList<K, V>>::TZQListCursor;
  K GetCurrent() const { return this->FList->GetItem(this->FIndex); }
};

template <class K, class V>
class TZQListValuesEnumerator : public TZQListCursor<TZQBaseList<K, V>> {
 public:
  using TZQListCursor<TZQBaseList<K, V>>::TZQListCursor;
  V GetCurrent() const { return this->FList->GetObject(this->FIndex); }
};

// A view that hands out one kind of enumerator over its list.
template <class L, class E>
class TZQListView {
 public:
  explicit TZQListView(L* AList) : FList(AList) {}
  E GetEnumerator() const { return E(FList); }

 private:
  L* FList;
};

template <class K, class V>
using TZQListKeys = TZQListView<TZQBaseList<K, V>, TZQListKeysEnumerator<K, V>>;
template <class K, class V>
using TZQListValues = TZQListView<TZQBaseList<K, V>, TZQListValuesEnumerator<K, V>>;

// Holds a list's own (re-entrant) lock for a multi-step operation.
template <class L>
class TZQListLockGuard {
 public:
  explicit TZQListLockGuard(L& AList) : FList(AList) { FList.Lock(); }
  ~TZQListLockGuard() { FList.Unlock(); }
  TZQListLockGuard(const TZQListLockGuard&) = delete;
  TZQListLockGuard& operator=(const TZQListLockGuard&) = delete;

 private:
  L& FList;
};

// ---------------------------------------------------------------------------
// Single-item interfaces.

template <class T>
class IZQCommonBaseList {
 public:
  virtual ~IZQCommonBaseList() = default;
  virtual bool Find(const T& AItem, int32_t& AIndex) = 0;
  virtual int32_t IndexOf(const T& AItem) = 0;
  virtual bool Contains(const T& AItem) = 0;
  virtual bool TryGetFirst(T& AItem) = 0;
  virtual bool TryGetLast(T& AItem) = 0;
  virtual T First() = 0;
  virtual T Last() = 0;
  virtual T GetItem(int32_t AIndex) = 0;
  virtual std::vector<T> GetItems() = 0;
  virtual int32_t GetCount() = 0;
  virtual bool GetIsEmpty() = 0;
};

template <class T, class V = void>
class IZQBaseList;
template <class T, class V = void>
class IZQReadOnlyBaseList;

template <class T>
class IZQBaseList<T, void> : public virtual IZQCommonBaseList<T> {
 public:
  virtual int32_t Add(const T& AItem) = 0;
  virtual int32_t Remove(const T& AItem) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t AIndex) = 0;
  virtual void Delete(int32_t AIndex, int32_t ACount) = 0;
  virtual void AddRange(std::span<const T> AItems) = 0;
  virtual T Extract(int32_t AIndex) = 0;
  virtual T ExtractFirst() = 0;
  virtual T ExtractLast() = 0;
  virtual std::vector<T> ExtractItems() = 0;
  virtual bool TryExtractFirst(T& AItem) = 0;
  virtual bool TryExtractLast(T& AItem) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// What the writable and the read-only simple lists share.
template <class T>
class IZQCommonBaseSimpleList : public virtual IZQCommonBaseList<T> {
 public:
  virtual TZQListEnumerator<T> GetEnumerator() = 0;
  // The storage itself, at full capacity (slots past the count are empty).
  virtual const std::vector<T>& GetList() = 0;
};

template <class T>
class IZQBaseSimpleList : public virtual IZQBaseList<T>, public virtual IZQCommonBaseSimpleList<T> {
 public:
  virtual void AddIfNotExists(const T& AItem) = 0;
  // Trims the storage to the count and hands it out.
  virtual const std::vector<T>& GetAsArray() = 0;
};

template <class T>
class IZQReadOnlyBaseList<T, void> : public virtual IZQCommonBaseList<T> {};

template <class T>
class IZQReadOnlyBaseSimpleList : public virtual IZQReadOnlyBaseList<T>,
                                  public virtual IZQCommonBaseSimpleList<T> {};

// ---------------------------------------------------------------------------
// Keyed interfaces.

// The value readers that the writable and the read-only keyed lists share.
template <class K, class V>
class IZQCommonKeyedList : public virtual IZQCommonBaseList<K> {
 public:
  virtual int32_t IndexOfObject(const V& AObject) = 0;
  virtual bool ContainsObject(const V& AObject) = 0;
  virtual bool TryGetFirstObject(V& AObject) = 0;
  virtual bool TryGetLastObject(V& AObject) = 0;
  virtual V FirstObject() = 0;
  virtual V LastObject() = 0;
  virtual V GetObject(int32_t AIndex) = 0;
  virtual std::vector<V> GetObjects() = 0;
  virtual V GetObjectByItem(const K& AItem) = 0;
  virtual bool TryGetObject(const K& AItem, V& AObject) = 0;
};

template <class K, class V>
class IZQBaseList : public virtual IZQBaseList<K>, public virtual IZQCommonKeyedList<K, V> {
 public:
  virtual int32_t AddObject(const K& AItem, const V& AObject) = 0;
  virtual int32_t RemoveObject(const V& AObject) = 0;
  virtual void AddRanges(std::span<const K> AItems, std::span<const V> AObjects) = 0;
  virtual void AddRanges(const std::shared_ptr<IZQBaseList<K, V>>& ASource) = 0;
  virtual V ExtractObject(int32_t AIndex) = 0;
  virtual V ExtractObjectByItem(const K& AItem) = 0;
  virtual std::vector<V> ExtractObjects() = 0;
  virtual std::vector<V> ExtractObjects(int32_t AIndex, int32_t ACount) = 0;
  virtual std::vector<TZQListItem<K, V>> ExtractList() = 0;
  virtual bool TryExtractFirstObject(V& AObject) = 0;
  virtual bool TryExtractLastObject(V& AObject) = 0;
  virtual void SetObject(int32_t AIndex, const V& AObject) = 0;
  virtual void SetObjectByItem(const K& AItem, const V& AObject) = 0;
  virtual bool TryExtractObject(const K& AItem, V& AObject) = 0;
};

// What the writable and the read-only keyed lists share of the storage views.
template <class K, class V>
class IZQCommonBaseKeyedList : public virtual IZQCommonKeyedList<K, V> {
 public:
  virtual const std::vector<TZQListItem<K, V>>& GetList() = 0;
  virtual TZQListKeys<K, V> GetKeys() = 0;
  virtual TZQListValues<K, V> GetValues() = 0;
  virtual TZQListEnumerator<K, V> GetEnumerator() = 0;
};

template <class K, class V>
class IZQBaseKeyedList : public virtual IZQBaseList<K, V>, public virtual IZQCommonBaseKeyedList<K, V> {
 public:
  virtual const std::vector<TZQListItem<K, V>>& GetAsArray() = 0;
};

template <class K, class V>
class IZQReadOnlyBaseList : public virtual IZQReadOnlyBaseList<K>, public virtual IZQCommonKeyedList<K, V> {};

template <class K, class V>
class IZQReadOnlyBaseKeyedList : public virtual IZQReadOnlyBaseList<K, V>,
                                 public virtual IZQCommonBaseKeyedList<K, V> {};

// ---------------------------------------------------------------------------
// Storage shared by both base lists: entries of type E in one array whose
// length is the capacity, growth, limits and removal by range.

template <class E>
class TZQListCore {
  static_assert(std::is_nothrow_move_constructible_v<E> && std::is_nothrow_move_assignable_v<E>,
                "list elements move without raising");

 public:
  TZQListCore() = default;
  TZQListCore(const TZQListCore&) = delete;
  TZQListCore& operator=(const TZQListCore&) = delete;
  virtual ~TZQListCore() = default;

  // Unlocked, as the index-based operations.
  int32_t GetCapacity() const { return FCapacity; }

  void SetCapacity(int32_t ACapacity) {
    if (ACapacity < FCount || ACapacity > ZQListMaxCount) RaiseListCapacityError(ACapacity);
    if (ACapacity == FCapacity) return;
    if (static_cast<size_t>(ACapacity) > FList.capacity()) {
      std::vector<E> grown;
      grown.reserve(static_cast<size_t>(ACapacity));
      grown.insert(grown.end(), std::make_move_iterator(FList.begin()),
                   std::make_move_iterator(FList.begin() + FCount));
      grown.resize(static_cast<size_t>(ACapacity));
      FList.swap(grown);
    } else {
      FList.resize(static_cast<size_t>(ACapacity));
      if (ACapacity < FCapacity) FList.shrink_to_fit();
    }
    FCapacity = ACapacity;
  }

  // Grows to exactly ACount slots when needed; a shrink removes the surplus
  // through the hooks.
  void SetCount(int32_t ACount) {
    if (ACount < 0 || ACount > ZQListMaxCount) RaiseListCountError(ACount);
    if (FCapacity < ACount) SetCapacity(ACount);
    if (ACount < FCount) {
      DeleteRange(ACount, FCount - ACount, true);
    } else {
      FCount = ACount;
    }
  }

  void TrimExcess() { SetCapacity(FCount); }

 protected:
  class TLockGuard {
   public:
    [[gnu::always_inline]] explicit TLockGuard(TZQListLock& ALock) : FLock(ALock) { FLock.Enter(); }
    [[gnu::always_inline]] ~TLockGuard() { FLock.Leave(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

   private:
    TZQListLock& FLock;
  };

  // Runs the removal hooks of one entry that has left the list.
  virtual void EntryRemoved(const E& AEntry) = 0;

  void CheckIndex(int32_t AIndex) const {
    if (static_cast<uint32_t>(AIndex) >= static_cast<uint32_t>(FCount)) RaiseListIndexError(AIndex);
  }

  // Capacity steps: 4 up to 8, 16 up to 64, then a quarter.
  void Grow() {
    const int64_t cap = FCapacity;
    const int64_t step = cap > 64 ? cap / 4 : (cap > 8 ? 16 : 4);
    if (cap + step > ZQListMaxCount) RaiseListCapacityError(cap + step);
    SetCapacity(static_cast<int32_t>(cap + step));
  }

  int32_t AppendEntry(E&& AEntry) {
    if (FCount == FCapacity) Grow();
    // The count is read once: a store through the entry may alias it.
    const int32_t index = FCount;
    FList[static_cast<size_t>(index)] = std::move(AEntry);
    FCount = index + 1;
    return index;
  }

  // AIndex from 0 to the count; no hook, no lock.
  void InsertEntry(int32_t AIndex, E&& AEntry) {
    if (AIndex < 0 || AIndex > FCount) RaiseListIndexError(AIndex);
    if (FCount == FCapacity) Grow();
    E* p = FList.data();
    std::move_backward(p + AIndex, p + FCount, p + FCount + 1);
    p[AIndex] = std::move(AEntry);
    ++FCount;
  }

  // Moves one entry from ACurIndex to ANewIndex (both valid); no hook.
  void MoveEntry(int32_t ACurIndex, int32_t ANewIndex) {
    E* p = FList.data();
    if (ACurIndex < ANewIndex) {
      std::rotate(p + ACurIndex, p + ACurIndex + 1, p + ANewIndex + 1);
    } else {
      std::rotate(p + ANewIndex, p + ACurIndex, p + ACurIndex + 1);
    }
  }

  // Removes ACount entries from AIndex. With ANotify the hooks run per entry,
  // first first, once the list is in its new state; the removed entries stay
  // alive until the last hook returned (or one raised).
  void DeleteRange(int32_t AIndex, int32_t ACount, bool ANotify) {
    if (ACount <= 0) return;
    if (AIndex < 0 || static_cast<int64_t>(AIndex) + ACount > FCount) RaiseListIndexError(AIndex);
    E* p = FList.data();
    if (!ANotify) {
      CloseGap(p, AIndex, ACount);
      return;
    }
    if (ACount == 1) {
      E removed = std::move(p[AIndex]);
      CloseGap(p, AIndex, 1);
      EntryRemoved(removed);
      return;
    }
    std::vector<E> removed(std::make_move_iterator(p + AIndex), std::make_move_iterator(p + AIndex + ACount));
    CloseGap(p, AIndex, ACount);
    for (const E& e : removed) EntryRemoved(e);
  }

  // The trimmed storage handed out; the list is left empty with capacity 0.
  std::vector<E> TakeStorage() {
    TrimExcess();
    std::vector<E> r;
    r.swap(FList);
    FCount = 0;
    FCapacity = 0;
    return r;
  }

  // For the destructor of a class with hooks: every entry passes its hooks;
  // a hook that raises cannot leave a destructor, so the others still run.
  void ClearOnDestroy() noexcept {
    std::vector<E> removed;
    removed.swap(FList);
    const int32_t n = FCount;
    FCount = 0;
    FCapacity = 0;
    for (int32_t i = 0; i < n; ++i) {
      try {
        EntryRemoved(removed[static_cast<size_t>(i)]);
      } catch (...) {
      }
    }
  }

  mutable TZQListLock FLock;
  std::vector<E> FList;  // length is always FCapacity
  int32_t FCount = 0;
  int32_t FCapacity = 0;

 private:
  // Moves the tail down over [AIndex, AIndex + ACount) and empties the freed slots.
  void CloseGap(E* p, int32_t AIndex, int32_t ACount) {
    std::move(p + AIndex + ACount, p + FCount, p + AIndex);
    std::fill(p + FCount - ACount, p + FCount, E{});
    FCount -= ACount;
  }
};

// ---------------------------------------------------------------------------
// TZQBaseList<T>: Add and Find are left to the classes over it.

template <class T>
class TZQBaseList<T, void> : public TZQListCore<T>,
                             public virtual IZQBaseList<T>,
                             public virtual IZQCommonBaseSimpleList<T>,
                             public std::enable_shared_from_this<TZQBaseList<T>> {
  using Core = TZQListCore<T>;
  using Guard = typename Core::TLockGuard;

 public:
  using ItemType = T;

  void Lock() override { this->FLock.Enter(); }
  void Unlock() override { this->FLock.Leave(); }

  int32_t GetCount() override {
    Guard g(this->FLock);
    return this->FCount;
  }
  bool GetIsEmpty() override { return GetCount() == 0; }

  T GetItem(int32_t AIndex) final {
    this->CheckIndex(AIndex);
    return this->FList[static_cast<size_t>(AIndex)];
  }

  // Stores AItem, then hands the old item to ItemRemoved.
  void SetItem(int32_t AIndex, const T& AItem) {
    this->CheckIndex(AIndex);
    T item = AItem;
    T old = std::exchange(this->FList[static_cast<size_t>(AIndex)], std::move(item));
    ItemRemoved(old);
  }

  T First() override { return TZQBaseList::GetItem(0); }
  T Last() override { return TZQBaseList::GetItem(this->FCount - 1); }

  bool TryGetFirst(T& AItem) override { return TryGetAt(AItem, true); }
  bool TryGetLast(T& AItem) override { return TryGetAt(AItem, false); }

  int32_t IndexOf(const T& AItem) override {
    int32_t index = -1;
    return this->Find(AItem, index) ? index : -1;
  }

  bool Contains(const T& AItem) override {
    Guard g(this->FLock);
    return IndexOf(AItem) >= 0;
  }

  int32_t Remove(const T& AItem) override {
    Guard g(this->FLock);
    const int32_t index = IndexOf(AItem);
    if (index >= 0) this->DeleteRange(index, 1, true);
    return index;
  }

  void Clear() override {
    Guard g(this->FLock);
    this->SetCount(0);
    this->SetCapacity(0);
  }

  void Delete(int32_t AIndex) final { TZQBaseList::Delete(AIndex, 1); }
  void Delete(int32_t AIndex, int32_t ACount) final {
    Guard g(this->FLock);
    this->DeleteRange(AIndex, ACount, true);
  }

  void AddRange(std::span<const T> AItems) override {
    Guard g(this->FLock);
    for (const T& item : AItems) this->Add(item);
  }

  T Extract(int32_t AIndex) override {
    this->CheckIndex(AIndex);
    T r = std::move(this->FList[static_cast<size_t>(AIndex)]);
    this->DeleteRange(AIndex, 1, false);
    return r;
  }
  T ExtractFirst() override { return TZQBaseList::Extract(0); }
  T ExtractLast() override { return TZQBaseList::Extract(this->FCount - 1); }

  bool TryExtractFirst(T& AItem) override { return TryExtractAt(AItem, true); }
  bool TryExtractLast(T& AItem) override { return TryExtractAt(AItem, false); }

  std::vector<T> ExtractItems() override {
    Guard g(this->FLock);
    return this->TakeStorage();
  }

  std::vector<T> GetItems() override {
    Guard g(this->FLock);
    return std::vector<T>(this->FList.begin(), this->FList.begin() + this->FCount);
  }

  const std::vector<T>& GetList() override { return this->FList; }
  const std::vector<T>& GetAsArray() {
    this->TrimExcess();
    return this->FList;
  }
  TZQListEnumerator<T> GetEnumerator() override { return TZQListEnumerator<T>(this); }

 protected:
  TZQBaseList() = default;

  // Called for every item that leaves through Delete, Remove, Clear or a
  // shrinking SetCount, and for the item that SetItem overwrites.
  virtual void ItemRemoved(const T& AItem) { (void)AItem; }

 private:
  void EntryRemoved(const T& AEntry) final { ItemRemoved(AEntry); }

  bool TryGetAt(T& AItem, bool AFirst) {
    ZQResetCounted(AItem);
    Guard g(this->FLock);
    if (this->FCount == 0) return false;
    AItem = this->FList[static_cast<size_t>(AFirst ? 0 : this->FCount - 1)];
    return true;
  }

  bool TryExtractAt(T& AItem, bool AFirst) {
    ZQResetCounted(AItem);
    Guard g(this->FLock);
    if (this->FCount == 0) return false;
    AItem = TZQBaseList::Extract(AFirst ? 0 : this->FCount - 1);
    return true;
  }
};

// ---------------------------------------------------------------------------
// TZQBaseList<K,V>: Find is left to the classes over it. Unlike the
// single-item list, Delete takes no lock.

template <class K, class V>
class TZQBaseList : public TZQListCore<TZQListItem<K, V>>,
                    public virtual IZQBaseList<K, V>,
                    public virtual IZQCommonBaseKeyedList<K, V>,
                    public std::enable_shared_from_this<TZQBaseList<K, V>> {
  using Entry = TZQListItem<K, V>;
  using Core = TZQListCore<Entry>;
  using Guard = typename Core::TLockGuard;

 public:
  using KeyType = K;
  using ValueType = V;

  // Read and written without the lock; affects later AddObject calls only.
  bool GetAllowDuplicates() const { return FAllowDuplicates.load(std::memory_order_relaxed); }
  void SetAllowDuplicates(bool AValue) { FAllowDuplicates.store(AValue, std::memory_order_relaxed); }

  void Lock() override { this->FLock.Enter(); }
  void Unlock() override { this->FLock.Leave(); }

  int32_t GetCount() override {
    Guard g(this->FLock);
    return this->FCount;
  }
  bool GetIsEmpty() override { return GetCount() == 0; }

  K GetItem(int32_t AIndex) final { return At(AIndex).FItem; }
  V GetObject(int32_t AIndex) override { return At(AIndex).FObject; }

  // Overwrites the key: no hook, no duplicate test.
  void SetItem(int32_t AIndex, const K& AItem) { At(AIndex).FItem = AItem; }

  void SetObject(int32_t AIndex, const V& AObject) override {
    Entry& e = At(AIndex);
    V value = AObject;
    V old = std::exchange(e.FObject, std::move(value));
    ObjectRemoved(old);
  }

  V GetObjectByItem(const K& AItem) override {
    Guard g(this->FLock);
    const int32_t index = IndexOf(AItem);
    return index < 0 ? V{} : this->FList[static_cast<size_t>(index)].FObject;
  }

  void SetObjectByItem(const K& AItem, const V& AObject) override {
    Guard g(this->FLock);
    const int32_t index = IndexOf(AItem);
    if (index < 0) {
      this->AddObject(AItem, AObject);
    } else {
      this->SetObject(index, AObject);
    }
  }

  int32_t Add(const K& AItem) override { return this->AddObject(AItem, V{}); }

  int32_t AddObject(const K& AItem, const V& AObject) override {
    Guard g(this->FLock);
    int32_t index = 0;
    if (!GetAllowDuplicates() && this->Find(AItem, index)) RaiseListDuplicatesError();
    return this->AppendEntry(Entry{AItem, AObject});
  }

  // AIndex from 0 to the count; no lock, no duplicate test.
  virtual void InsertObject(int32_t AIndex, const K& AItem, const V& AObject) {
    this->InsertEntry(AIndex, Entry{AItem, AObject});
  }

  int32_t Remove(const K& AItem) override {
    Guard g(this->FLock);
    const int32_t index = IndexOf(AItem);
    if (index >= 0) this->DeleteRange(index, 1, true);
    return index;
  }

  int32_t RemoveObject(const V& AObject) override {
    Guard g(this->FLock);
    const int32_t index = IndexOfObject(AObject);
    if (index >= 0) this->DeleteRange(index, 1, true);
    return index;
  }

  void Clear() override {
    Guard g(this->FLock);
    this->SetCount(0);
    this->SetCapacity(0);
  }

  void Delete(int32_t AIndex) override { this->DeleteRange(AIndex, 1, true); }
  void Delete(int32_t AIndex, int32_t ACount) override { this->DeleteRange(AIndex, ACount, true); }

  void AddRange(std::span<const K> AItems) override {
    Guard g(this->FLock);
    for (const K& item : AItems) this->Add(item);
  }

  // Pairs up to the shorter of the two arrays.
  void AddRanges(std::span<const K> AItems, std::span<const V> AObjects) override {
    Guard g(this->FLock);
    const size_t n = std::min(AItems.size(), AObjects.size());
    for (size_t i = 0; i < n; ++i) this->AddObject(AItems[i], AObjects[i]);
  }

  // Locks this list, then the source; with the list itself as the source a
  // copy of every entry is appended.
  void AddRanges(const std::shared_ptr<IZQBaseList<K, V>>& ASource) override {
    if (!ASource) return;
    this->Lock();
    struct Unlocker {
      IZQBaseList<K>* list;
      ~Unlocker() { list->Unlock(); }
    } unlockThis{this};
    ASource->Lock();
    Unlocker unlockSource{ASource.get()};
    const std::vector<K> keys = ASource->GetItems();
    const std::vector<V> values = ASource->GetObjects();
    this->AddRanges(std::span<const K>(keys), std::span<const V>(values));
  }

  int32_t IndexOf(const K& AItem) override {
    int32_t index = -1;
    return this->Find(AItem, index) ? index : -1;
  }

  int32_t IndexOfObject(const V& AObject) override {
    const Entry* p = this->FList.data();
    for (int32_t i = 0; i < this->FCount; ++i) {
      if (TZQDefaultOrder<V>::Equals(p[i].FObject, AObject)) return i;
    }
    return -1;
  }

  bool Contains(const K& AItem) override {
    Guard g(this->FLock);
    return IndexOf(AItem) >= 0;
  }
  bool ContainsObject(const V& AObject) override {
    Guard g(this->FLock);
    return IndexOfObject(AObject) >= 0;
  }

  K First() override { return At(0).FItem; }
  K Last() override { return At(this->FCount - 1).FItem; }
  V FirstObject() override { return At(0).FObject; }
  V LastObject() override { return At(this->FCount - 1).FObject; }

  bool TryGetFirst(K& AItem) override { return TryAt(AItem, true, &Entry::FItem, false); }
  bool TryGetLast(K& AItem) override { return TryAt(AItem, false, &Entry::FItem, false); }
  bool TryGetFirstObject(V& AObject) override { return TryAt(AObject, true, &Entry::FObject, false); }
  bool TryGetLastObject(V& AObject) override { return TryAt(AObject, false, &Entry::FObject, false); }
  bool TryExtractFirst(K& AItem) override { return TryAt(AItem, true, &Entry::FItem, true); }
  bool TryExtractLast(K& AItem) override { return TryAt(AItem, false, &Entry::FItem, true); }
  bool TryExtractFirstObject(V& AObject) override { return TryAt(AObject, true, &Entry::FObject, true); }
  bool TryExtractLastObject(V& AObject) override { return TryAt(AObject, false, &Entry::FObject, true); }

  // The Extract family drops the other half of the entry without a hook.
  K Extract(int32_t AIndex) override { return ExtractPart(AIndex, &Entry::FItem); }
  V ExtractObject(int32_t AIndex) override { return ExtractPart(AIndex, &Entry::FObject); }
  K ExtractFirst() override { return ExtractPart(0, &Entry::FItem); }
  K ExtractLast() override { return ExtractPart(this->FCount - 1, &Entry::FItem); }
  V ExtractFirstObject() { return ExtractPart(0, &Entry::FObject); }
  V ExtractLastObject() { return ExtractPart(this->FCount - 1, &Entry::FObject); }

  V ExtractObjectByItem(const K& AItem) override {
    Guard g(this->FLock);
    const int32_t index = IndexOf(AItem);
    return index < 0 ? V{} : ExtractPart(index, &Entry::FObject);
  }

  bool TryGetObject(const K& AItem, V& AObject) override {
    ZQResetCounted(AObject);
    Guard g(this->FLock);
    int32_t index = 0;
    if (!this->Find(AItem, index)) return false;
    AObject = this->FList[static_cast<size_t>(index)].FObject;
    return true;
  }

  bool TryExtractObject(const K& AItem, V& AObject) override {
    ZQResetCounted(AObject);
    Guard g(this->FLock);
    int32_t index = 0;
    if (!this->Find(AItem, index)) return false;
    AObject = ExtractPart(index, &Entry::FObject);
    return true;
  }

  std::vector<K> GetItems() override {
    Guard g(this->FLock);
    return CopyParts(&Entry::FItem);
  }
  std::vector<V> GetObjects() override {
    Guard g(this->FLock);
    return CopyParts(&Entry::FObject);
  }

  std::vector<K> ExtractItems() override { return ExtractParts(&Entry::FItem); }
  std::vector<V> ExtractObjects() override { return ExtractParts(&Entry::FObject); }

  // The result is sized first: a negative count fails there, as a negative
  // array length does, before anything else; 0 returns nothing.
  std::vector<V> ExtractObjects(int32_t AIndex, int32_t ACount) override {
    if (ACount < 0) RaiseNegativeLengthError();
    std::vector<V> r;
    if (ACount == 0) return r;
    if (AIndex < 0 || static_cast<int64_t>(AIndex) + ACount > this->FCount) RaiseListIndexError(AIndex);
    r.reserve(static_cast<size_t>(ACount));
    for (int32_t i = AIndex; i < AIndex + ACount; ++i) {
      r.push_back(std::move(this->FList[static_cast<size_t>(i)].FObject));
    }
    this->DeleteRange(AIndex, ACount, false);
    return r;
  }

  std::vector<Entry> ExtractList() override {
    Guard g(this->FLock);
    return this->TakeStorage();
  }

  const std::vector<Entry>& GetList() override { return this->FList; }
  const std::vector<Entry>& GetAsArray() {
    this->TrimExcess();
    return this->FList;
  }
  TZQListKeys<K, V> GetKeys() override { return TZQListKeys<K, V>(this); }
  TZQListValues<K, V> GetValues() override { return TZQListValues<K, V>(this); }
  TZQListEnumerator<K, V> GetEnumerator() override { return TZQListEnumerator<K, V>(this); }

 protected:
  TZQBaseList() = default;

  // Called per entry that leaves through a removal, key first.
  virtual void ItemRemoved(const K& AItem) { (void)AItem; }
  // Also called with the value that SetObject replaces.
  virtual void ObjectRemoved(const V& AObject) { (void)AObject; }

  Entry& At(int32_t AIndex) {
    this->CheckIndex(AIndex);
    return this->FList[static_cast<size_t>(AIndex)];
  }

 private:
  void EntryRemoved(const Entry& AEntry) final {
    ItemRemoved(AEntry.FItem);
    ObjectRemoved(AEntry.FObject);
  }

  template <class P>
  P ExtractPart(int32_t AIndex, P Entry::*APart) {
    P r = std::move(At(AIndex).*APart);
    this->DeleteRange(AIndex, 1, false);
    return r;
  }

  template <class P>
  bool TryAt(P& AOut, bool AFirst, P Entry::*APart, bool AExtract) {
    ZQResetCounted(AOut);
    Guard g(this->FLock);
    if (this->FCount == 0) return false;
    const int32_t index = AFirst ? 0 : this->FCount - 1;
    if (AExtract) {
      AOut = ExtractPart(index, APart);
    } else {
      AOut = this->FList[static_cast<size_t>(index)].*APart;
    }
    return true;
  }

  template <class P>
  std::vector<P> CopyParts(P Entry::*APart) const {
    std::vector<P> r;
    r.reserve(static_cast<size_t>(this->FCount));
    for (int32_t i = 0; i < this->FCount; ++i) r.push_back(this->FList[static_cast<size_t>(i)].*APart);
    return r;
  }

  template <class P>
  std::vector<P> ExtractParts(P Entry::*APart) {
    Guard g(this->FLock);
    std::vector<P> r;
    r.reserve(static_cast<size_t>(this->FCount));
    for (int32_t i = 0; i < this->FCount; ++i)
      r.push_back(std::move(this->FList[static_cast<size_t>(i)].*APart));
    this->DeleteRange(0, this->FCount, false);
    this->SetCapacity(0);
    return r;
  }

  std::atomic<bool> FAllowDuplicates{true};
};

}  // namespace duzudora
