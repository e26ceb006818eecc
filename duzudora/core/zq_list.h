#pragma once
// The concrete lists: TZQList<T> and TZQList<K,V> (linear search with an
// equality comparer, insert, move, bulk set, sort), the owning object lists
// TZQObjectList<T> and TZQObjectList<K,V>, and the text lists TZQStringList
// (8-bit texts) and TZQTextList (UTF-16 texts).
//
// Object lists hold object pointers (T and V are pointer types); an owning
// one deletes an object when it leaves the list through a removal, never
// through the Extract family or Move, and never while the object stays in
// the list (storing the object a slot already holds frees nothing).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "duzudora/core/zq_base_list.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/platform/rtl/tobject.h"

namespace duzudora {

// The class library's event handler type, as the lists hold it.
using TNotifyEvent = TMethodPtr<void(TObject* Sender)>;

enum TZQListOwnsObjectsType : uint8_t { otNotOwner = 0, otOwner = 1 };

// The in-place quicksort of the lists (not stable). ACompare gives <0, 0, >0.
// Scans stop at the range ends, so even an inconsistent comparer cannot make
// them leave the array. A comparer that raises leaves every element in place
// (elements are only swapped; the pivot is a copy).
template <class E, class Cmp>
void ZQQuickSort(E* AItems, int32_t ALo, int32_t AHi, Cmp& ACompare) {
  while (ALo < AHi) {
    if (AHi - ALo == 1) {
      if (ACompare(AItems[ALo], AItems[AHi]) > 0) std::swap(AItems[ALo], AItems[AHi]);
      return;
    }
    const E pivot = AItems[ALo + (AHi - ALo) / 2];
    int32_t i = ALo;
    int32_t j = AHi;
    do {
      while (i <= AHi && ACompare(AItems[i], pivot) < 0) ++i;
      while (j >= ALo && ACompare(AItems[j], pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(AItems[i], AItems[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (AHi - i < j - ALo) {
      if (i < AHi) ZQQuickSort(AItems, i, AHi, ACompare);
      AHi = j;
    } else {
      if (ALo < j) ZQQuickSort(AItems, ALo, j, ACompare);
      ALo = i;
    }
  }
}

// ---------------------------------------------------------------------------
// Interfaces.

template <class T, class V = void>
class IZQReadOnlyList;
template <class T, class V = void>
class IZQList;
template <class T, class V = void>
class IZQObjectList;

template <class T>
class IZQReadOnlyList<T, void> : public virtual IZQReadOnlyBaseSimpleList<T> {};

template <class T>
class IZQList<T, void> : public virtual IZQBaseSimpleList<T> {
 public:
  virtual void Move(int32_t ACurIndex, int32_t ANewIndex) = 0;
  virtual void Insert(int32_t AIndex, const T& AItem) = 0;
  virtual void SetItem(int32_t AIndex, const T& AItem) = 0;
  virtual void SetItems(std::span<const T> AList) = 0;
  virtual void Sort(const std::shared_ptr<IComparer<T>>& AComparer) = 0;
  virtual void Sort(const TComparison<T>& AComparison) = 0;
  virtual std::shared_ptr<IZQReadOnlyList<T>> AsReadOnly() = 0;
};

template <class T>
class IZQObjectList<T, void> : public virtual IZQList<T> {};

template <class K, class V>
class IZQReadOnlyList : public virtual IZQReadOnlyBaseKeyedList<K, V> {};

template <class K, class V>
class IZQList : public virtual IZQBaseKeyedList<K, V> {
 public:
  virtual void Move(int32_t ACurIndex, int32_t ANewIndex) = 0;
  virtual void Insert(int32_t AIndex, const K& AItem) = 0;
  virtual void InsertObject(int32_t AIndex, const K& AItem, const V& AObject) = 0;
  virtual void SetItem(int32_t AIndex, const K& AItem) = 0;
  virtual void SetItems(std::span<const K> AList) = 0;
  virtual void Sort(const std::shared_ptr<IComparer<K>>& AComparer) = 0;
  virtual void Sort(const std::shared_ptr<IComparer<TZQListItem<K, V>>>& AComparer) = 0;
  virtual void SortObjects(const std::shared_ptr<IComparer<V>>& AComparer) = 0;
  virtual void Sort(const TComparison<K>& AComparison) = 0;
  virtual void Sort(const TComparison<TZQListItem<K, V>>& AComparison) = 0;
  virtual void SortObjects(const TComparison<V>& AComparison) = 0;
  virtual std::shared_ptr<IZQReadOnlyList<K, V>> AsReadOnly() = 0;
};

template <class K, class V>
class IZQObjectList : public virtual IZQList<K, V> {};

class IZQStringList : public virtual IZQList<std::string> {
 public:
  using IZQList<std::string>::SetItems;
  // UTF-16 texts stored as 8-bit (UTF-8) texts.
  virtual void SetItems(std::span<const std::u16string> AList) = 0;
};

class IZQTextList : public virtual IZQList<std::u16string> {
 public:
  using IZQList<std::u16string>::SetItems;
  // 8-bit (UTF-8) texts stored as UTF-16 texts.
  virtual void SetItems(std::span<const std::string> AList) = 0;
};

// ---------------------------------------------------------------------------
// Search by the default equality inline, or through the given comparer.

template <class T>
class TZQEquality {
 public:
  TZQEquality(std::shared_ptr<IEqualityComparer<T>> AComparer)  // NOLINT: implicit by design
      : FDefault(AComparer == nullptr),
        FComparer(AComparer ? std::move(AComparer) : TEqualityComparer<T>::Default()) {}
  TZQEquality(TEqualityComparison<T> AComparison)  // NOLINT
      : TZQEquality(AComparison ? TEqualityComparer<T>::Construct(std::move(AComparison))
                                : std::shared_ptr<IEqualityComparer<T>>()) {}

  // First index in [0, ACount) whose element (first argument) equals AItem, or -1.
  template <class E, class Proj>
  int32_t Search(const E* AItems, int32_t ACount, const T& AItem, Proj AProj) const {
    if (FDefault) {
      const E* end = AItems + ACount;
      const E* at =
          std::find_if(AItems, end, [&](const E& e) { return TZQDefaultOrder<T>::Equals(AProj(e), AItem); });
      return at == end ? -1 : static_cast<int32_t>(at - AItems);
    } else {
      for (int32_t i = 0; i < ACount; ++i) {
        if (FComparer->Equals(AProj(AItems[i]), AItem)) return i;
      }
    }
    return -1;
  }

 private:
  bool FDefault;
  std::shared_ptr<IEqualityComparer<T>> FComparer;
};

// ---------------------------------------------------------------------------
// TZQList<T>

template <class T, class V = void>
class TZQList;

template <class T>
class TZQList<T, void> : public TZQBaseList<T>, public virtual IZQList<T>, public virtual IZQReadOnlyList<T> {
  using Base = TZQBaseList<T>;
  using Guard = typename TZQListCore<T>::TLockGuard;

 public:
  // A nil comparer or function gives the default equality of T.
  TZQList() : FEquality(std::shared_ptr<IEqualityComparer<T>>()) {}
  explicit TZQList(std::shared_ptr<IEqualityComparer<T>> AComparer) : FEquality(std::move(AComparer)) {}
  explicit TZQList(TEqualityComparison<T> AComparer) : FEquality(std::move(AComparer)) {}

  // AInitialCount empty items, capacity exactly that; a bad count raises
  // "List count out of bounds (%d)" and no list is made.
  template <class Self = TZQList>
  static std::shared_ptr<Self> CreateAndSetCount(int32_t AInitialCount) {
    auto list = std::make_shared<Self>();
    list->SetCount(AInitialCount);
    return list;
  }

  // Final, as GetItem: a list used through its class appends inline.
  [[gnu::always_inline]] int32_t Add(const T& AItem) final {
    T item = AItem;
    Guard g(this->FLock);
    return this->AppendEntry(std::move(item));
  }

  void AddIfNotExists(const T& AItem) override {
    Guard g(this->FLock);
    if (!this->Contains(AItem)) this->Add(AItem);
  }

  // Add is final, so a range appends under one entry of the lock.
  void AddRange(std::span<const T> AItems) override {
    Guard g(this->FLock);
    for (const T& item : AItems) this->AppendEntry(T(item));
  }

  // Linear from the front; not found gives the count as the index.
  bool Find(const T& AItem, int32_t& AIndex) override {
    const int32_t i =
        FEquality.Search(this->FList.data(), this->FCount, AItem, [](const T& e) -> const T& { return e; });
    AIndex = i >= 0 ? i : this->FCount;
    return i >= 0;
  }

  void Insert(int32_t AIndex, const T& AItem) override { this->InsertEntry(AIndex, T(AItem)); }

  // The target index is checked first, then the current one.
  void Move(int32_t ACurIndex, int32_t ANewIndex) override {
    if (ACurIndex == ANewIndex) return;
    if (ANewIndex < 0 || ANewIndex >= this->FCount) RaiseListIndexError(ANewIndex);
    this->CheckIndex(ACurIndex);
    this->MoveEntry(ACurIndex, ANewIndex);
  }

  void SetItem(int32_t AIndex, const T& AItem) override { Base::SetItem(AIndex, AItem); }

  // SetCount to the new length (surplus items leave through the hook), then
  // SetItem for each index, so every overwritten item passes the hook.
  void SetItems(std::span<const T> AList) override {
    Guard g(this->FLock);
    this->SetCount(ZQListCountOf(AList.size()));
    for (size_t i = 0; i < AList.size(); ++i) this->SetItem(static_cast<int32_t>(i), AList[i]);
  }

  void Sort(const std::shared_ptr<IComparer<T>>& AComparer) override {
    Guard g(this->FLock);
    if (this->FCount < 2) return;
    if (AComparer) {
      auto cmp = [&](const T& a, const T& b) { return AComparer->Compare(a, b); };
      ZQQuickSort(this->FList.data(), 0, this->FCount - 1, cmp);
    } else {
      auto cmp = [](const T& a, const T& b) { return TZQDefaultOrder<T>::Compare(a, b); };
      ZQQuickSort(this->FList.data(), 0, this->FCount - 1, cmp);
    }
  }

  void Sort(const TComparison<T>& AComparison) override {
    if (!AComparison) return Sort(std::shared_ptr<IComparer<T>>());
    Guard g(this->FLock);
    if (this->FCount < 2) return;
    ZQQuickSort(this->FList.data(), 0, this->FCount - 1, AComparison);
  }

  // This very list as its read-only interface; it sees every later change.
  std::shared_ptr<IZQReadOnlyList<T>> AsReadOnly() override {
    return std::shared_ptr<IZQReadOnlyList<T>>(this->shared_from_this(),
                                               static_cast<IZQReadOnlyList<T>*>(this));
  }

  const std::vector<T>& GetAsArray() override { return Base::GetAsArray(); }

 private:
  TZQEquality<T> FEquality;
};

// ---------------------------------------------------------------------------
// TZQObjectList<T>: T is an object pointer type.

template <class T, class V = void>
class TZQObjectList;

template <class T>
class TZQObjectList<T, void> : public TZQList<T>, public virtual IZQObjectList<T> {
  static_assert(std::is_pointer_v<T>, "object lists hold object pointers");
  using Base = TZQList<T>;
  using Guard = typename TZQListCore<T>::TLockGuard;

 public:
  explicit TZQObjectList(TZQListOwnsObjectsType AOwnsObjects) : FOwnsObjects(AOwnsObjects == otOwner) {}
  ~TZQObjectList() override { this->ClearOnDestroy(); }

  bool GetOwnsObjects() const { return FOwnsObjects; }

  // Storing the object the slot already holds frees nothing.
  void SetItem(int32_t AIndex, const T& AItem) override {
    this->CheckIndex(AIndex);
    if (FOwnsObjects && this->FList[static_cast<size_t>(AIndex)] == AItem) return;
    Base::SetItem(AIndex, AItem);
  }

  // As the base SetItems, but an object that is still in the list afterwards
  // is not freed (surplus and overwritten objects go in that order).
  void SetItems(std::span<const T> AList) override {
    if (!FOwnsObjects) return Base::SetItems(AList);
    const int32_t n = ZQListCountOf(AList.size());
    Guard g(this->FLock);
    const int32_t old = this->FCount;
    std::vector<T> leaving;  // surplus first, then the overwritten ones
    for (int32_t i = n; i < old; ++i) leaving.push_back(this->FList[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < std::min(n, old); ++i) leaving.push_back(this->FList[static_cast<size_t>(i)]);
    const std::unordered_set<T> kept(AList.begin(), AList.end());
    // Install the new contents without hooks, then free what left.
    if (n > old) this->SetCount(n);
    if (n < old) this->DeleteRange(n, old - n, false);
    std::copy(AList.begin(), AList.end(), this->FList.begin());
    for (T obj : leaving) {
      if (!kept.contains(obj)) this->ItemRemoved(obj);
    }
  }

 protected:
  void ItemRemoved(const T& AItem) override {
    Base::ItemRemoved(AItem);
    if (FOwnsObjects && AItem != nullptr) delete AItem;
  }

 private:
  const bool FOwnsObjects;
};

// ---------------------------------------------------------------------------
// TZQList<K,V>

template <class K, class V>
class TZQList : public TZQBaseList<K, V>, public virtual IZQList<K, V>, public virtual IZQReadOnlyList<K, V> {
  using Base = TZQBaseList<K, V>;
  using Entry = TZQListItem<K, V>;
  using Guard = typename TZQListCore<Entry>::TLockGuard;

 public:
  // A nil key comparer or function gives the default equality of K.
  TZQList() : FKeyEquality(std::shared_ptr<IEqualityComparer<K>>()) {}
  explicit TZQList(std::shared_ptr<IEqualityComparer<K>> AKeyComparer)
      : FKeyEquality(std::move(AKeyComparer)) {}
  explicit TZQList(TEqualityComparison<K> AKeyComparer) : FKeyEquality(std::move(AKeyComparer)) {}

  template <class Self = TZQList>
  static std::shared_ptr<Self> CreateAndSetCount(int32_t AInitialCount) {
    auto list = std::make_shared<Self>();
    list->SetCount(AInitialCount);
    return list;
  }

  bool Find(const K& AItem, int32_t& AIndex) override {
    const int32_t i = FKeyEquality.Search(this->FList.data(), this->FCount, AItem,
                                          [](const Entry& e) -> const K& { return e.FItem; });
    AIndex = i >= 0 ? i : this->FCount;
    return i >= 0;
  }

  void Insert(int32_t AIndex, const K& AItem) override { this->InsertObject(AIndex, AItem, V{}); }
  void InsertObject(int32_t AIndex, const K& AItem, const V& AObject) override {
    Base::InsertObject(AIndex, AItem, AObject);
  }

  // The current index is checked first, then the target one.
  void Move(int32_t ACurIndex, int32_t ANewIndex) override {
    if (ACurIndex == ANewIndex) return;
    this->CheckIndex(ACurIndex);
    this->CheckIndex(ANewIndex);
    this->MoveEntry(ACurIndex, ANewIndex);
  }

  void SetItem(int32_t AIndex, const K& AItem) override { Base::SetItem(AIndex, AItem); }

  // Keys overwritten without hooks; surplus entries leave through both hooks.
  void SetItems(std::span<const K> AList) override {
    Guard g(this->FLock);
    this->SetCount(ZQListCountOf(AList.size()));
    for (size_t i = 0; i < AList.size(); ++i) this->SetItem(static_cast<int32_t>(i), AList[i]);
  }

  void Sort(const std::shared_ptr<IComparer<K>>& AComparer) override {
    if (AComparer) {
      SortEntries([&](const Entry& a, const Entry& b) { return AComparer->Compare(a.FItem, b.FItem); });
    } else {
      SortEntries(
          [](const Entry& a, const Entry& b) { return TZQDefaultOrder<K>::Compare(a.FItem, b.FItem); });
    }
  }
  // With no comparer: by key, then by value.
  void Sort(const std::shared_ptr<IComparer<Entry>>& AComparer) override {
    if (AComparer) {
      SortEntries([&](const Entry& a, const Entry& b) { return AComparer->Compare(a, b); });
    } else {
      SortEntries([](const Entry& a, const Entry& b) { return TZQDefaultOrder<Entry>::Compare(a, b); });
    }
  }
  void SortObjects(const std::shared_ptr<IComparer<V>>& AComparer) override {
    if (AComparer) {
      SortEntries([&](const Entry& a, const Entry& b) { return AComparer->Compare(a.FObject, b.FObject); });
    } else {
      SortEntries(
          [](const Entry& a, const Entry& b) { return TZQDefaultOrder<V>::Compare(a.FObject, b.FObject); });
    }
  }
  void Sort(const TComparison<K>& AComparison) override {
    if (!AComparison) return Sort(std::shared_ptr<IComparer<K>>());
    SortEntries([&](const Entry& a, const Entry& b) { return AComparison(a.FItem, b.FItem); });
  }
  void Sort(const TComparison<Entry>& AComparison) override {
    if (!AComparison) return Sort(std::shared_ptr<IComparer<Entry>>());
    SortEntries([&](const Entry& a, const Entry& b) { return AComparison(a, b); });
  }
  void SortObjects(const TComparison<V>& AComparison) override {
    if (!AComparison) return SortObjects(std::shared_ptr<IComparer<V>>());
    SortEntries([&](const Entry& a, const Entry& b) { return AComparison(a.FObject, b.FObject); });
  }

  std::shared_ptr<IZQReadOnlyList<K, V>> AsReadOnly() override {
    return std::shared_ptr<IZQReadOnlyList<K, V>>(this->shared_from_this(),
                                                  static_cast<IZQReadOnlyList<K, V>*>(this));
  }

  const std::vector<Entry>& GetAsArray() override { return Base::GetAsArray(); }

 private:
  template <class Cmp>
  void SortEntries(Cmp ACompare) {
    Guard g(this->FLock);
    if (this->FCount < 2) return;
    ZQQuickSort(this->FList.data(), 0, this->FCount - 1, ACompare);
  }

  TZQEquality<K> FKeyEquality;
};

// ---------------------------------------------------------------------------
// Ownership of value objects, shared by the keyed and the sorted object lists.

template <class List>
class TZQOwnedValues : public List {
  using K = typename List::KeyType;
  using V = typename List::ValueType;
  static_assert(std::is_pointer_v<V>, "object lists hold object pointers");

 public:
  template <class... Args>
  explicit TZQOwnedValues(TZQListOwnsObjectsType AOwnsObjects, Args&&... AArgs)
      : List(std::forward<Args>(AArgs)...), FOwnsObjects(AOwnsObjects == otOwner) {}
  ~TZQOwnedValues() override { this->ClearOnDestroy(); }

  bool GetOwnsObjects() const { return FOwnsObjects; }

  // Storing the value object the entry already holds frees nothing.
  void SetObject(int32_t AIndex, const V& AObject) override {
    if (FOwnsObjects && this->At(AIndex).FObject == AObject) return;
    List::SetObject(AIndex, AObject);
  }

 protected:
  // Keys are never freed.
  void ObjectRemoved(const V& AObject) override {
    List::ObjectRemoved(AObject);
    if (FOwnsObjects && AObject != nullptr) delete AObject;
  }

 private:
  const bool FOwnsObjects;
};

template <class K, class V>
class TZQObjectList : public TZQOwnedValues<TZQList<K, V>>, public virtual IZQObjectList<K, V> {
  using Owned = TZQOwnedValues<TZQList<K, V>>;

 public:
  explicit TZQObjectList(TZQListOwnsObjectsType AOwnsObjects) : Owned(AOwnsObjects) {}
  TZQObjectList(TZQListOwnsObjectsType AOwnsObjects, std::shared_ptr<IEqualityComparer<K>> AKeyComparer)
      : Owned(AOwnsObjects, std::move(AKeyComparer)) {}
  TZQObjectList(TZQListOwnsObjectsType AOwnsObjects, TEqualityComparison<K> AKeyComparer)
      : Owned(AOwnsObjects, std::move(AKeyComparer)) {}
};

// ---------------------------------------------------------------------------
// Text lists.

class TZQStringList : public TZQList<std::string>, public virtual IZQStringList {
 public:
  using TZQList<std::string>::TZQList;
  using TZQList<std::string>::SetItems;
  void SetItems(std::span<const std::u16string> AList) override;
};

class TZQTextList : public TZQList<std::u16string>, public virtual IZQTextList {
 public:
  using TZQList<std::u16string>::TZQList;
  using TZQList<std::u16string>::SetItems;
  void SetItems(std::span<const std::string> AList) override;
};

// The instantiations the program uses are compiled once, in the list unit.
extern template class TZQBaseList<int32_t>;
extern template class TZQList<int32_t>;
extern template class TZQBaseList<TNotifyEvent>;
extern template class TZQList<TNotifyEvent>;
extern template class TZQBaseList<TObject*>;
extern template class TZQList<TObject*>;
extern template class TZQObjectList<TObject*>;
extern template class TZQBaseList<std::string>;
extern template class TZQList<std::string>;
extern template class TZQBaseList<std::u16string>;
extern template class TZQList<std::u16string>;
extern template class TZQBaseList<int32_t, int32_t>;
extern template class TZQList<int32_t, int32_t>;
extern template class TZQBaseList<int32_t, TObject*>;
extern template class TZQList<int32_t, TObject*>;
extern template class TZQObjectList<int32_t, TObject*>;
extern template class TZQBaseList<std::string, void*>;
extern template class TZQList<std::string, void*>;
extern template class TZQBaseList<std::string, int32_t>;
extern template class TZQList<std::string, int32_t>;
extern template class TZQBaseList<std::string, std::string>;
extern template class TZQList<std::string, std::string>;
extern template class TZQBaseList<std::string, std::u16string>;
extern template class TZQList<std::string, std::u16string>;
extern template class TZQBaseList<std::string, TObject*>;
extern template class TZQList<std::string, TObject*>;
extern template class TZQObjectList<std::string, TObject*>;
extern template class TZQBaseList<int64_t, TObject*>;
extern template class TZQList<int64_t, TObject*>;
extern template class TZQObjectList<int64_t, TObject*>;
extern template class TZQBaseList<void*, int32_t>;
extern template class TZQList<void*, int32_t>;

}  // namespace duzudora
