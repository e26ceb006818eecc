#pragma once
// Keyed lists kept in key order: bisection search, ordered insertion (an
// equal key goes in front of the entries that hold it, whatever
// AllowDuplicates says), and the neighbours of a key. The index-based key
// writers of the base list would break the order and are hidden here.
#include <cstdint>
#include <memory>
#include <utility>

#include "duzudora/core/zq_list.h"

namespace duzudora {

template <class K, class V>
class IZQReadOnlySortedList : public virtual IZQReadOnlyBaseKeyedList<K, V> {};

template <class K, class V>
class IZQSortedList : public virtual IZQBaseKeyedList<K, V> {
 public:
  virtual int32_t IndexOfPrev(const K& AItem) = 0;
  virtual int32_t IndexOfNext(const K& AItem) = 0;
  virtual std::shared_ptr<IZQReadOnlySortedList<K, V>> AsReadOnly() = 0;
};

template <class K, class V>
class IZQSortedObjectList : public virtual IZQSortedList<K, V> {};

template <class K, class V>
class TZQSortedList : public TZQBaseList<K, V>,
                      public virtual IZQSortedList<K, V>,
                      public virtual IZQReadOnlySortedList<K, V> {
  using Base = TZQBaseList<K, V>;
  using Entry = TZQListItem<K, V>;
  using Guard = typename TZQListCore<Entry>::TLockGuard;

 public:
  // A nil key comparer or function gives the default order of K.
  TZQSortedList() = default;
  explicit TZQSortedList(std::shared_ptr<IComparer<K>> AKeyComparer)
      : FKeyComparer(std::move(AKeyComparer)) {}
  explicit TZQSortedList(TComparison<K> AKeyComparer)
      : FKeyComparer(TComparer<K>::Construct(std::move(AKeyComparer))) {}

  // Inserts before the first entry whose key is not below AItem.
  int32_t AddObject(const K& AItem, const V& AObject) override {
    Entry entry{AItem, AObject};
    Guard g(this->FLock);
    int32_t index = 0;
    this->Find(AItem, index);
    this->InsertEntry(index, std::move(entry));
    return index;
  }

  // Index: the first entry whose key is not below AItem (the count when none).
  bool Find(const K& AItem, int32_t& AIndex) override {
    return WithCompare([&](auto cmp) {
      const Entry* p = this->FList.data();
      int32_t lo = 0;
      int32_t hi = this->FCount - 1;
      bool found = false;
      while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t c = cmp(p[mid].FItem, AItem);
        if (c < 0) {
          lo = mid + 1;
        } else {
          hi = mid - 1;
          if (c == 0) found = true;
        }
      }
      AIndex = lo;
      return found;
    });
  }

  // With distinct keys: the last entry below AItem, or -1.
  int32_t IndexOfPrev(const K& AItem) override {
    return WithCompare([&](auto cmp) {
      const Entry* p = this->FList.data();
      int32_t lo = 0;
      int32_t hi = this->FCount - 1;
      while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t c = cmp(p[mid].FItem, AItem);
        if (c < 0) {
          lo = mid + 1;
        } else if (c > 0) {
          hi = mid - 1;
        } else {
          return mid - 1;
        }
      }
      return hi;
    });
  }

  // With distinct keys: the first entry above AItem, or -1.
  int32_t IndexOfNext(const K& AItem) override {
    return WithCompare([&](auto cmp) {
      const Entry* p = this->FList.data();
      int32_t hi = this->FCount - 1;
      if (hi < 0 || cmp(p[hi].FItem, AItem) <= 0) return -1;
      int32_t lo = 0;
      while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t c = cmp(p[mid].FItem, AItem);
        if (c > 0) {
          hi = mid - 1;
        } else if (c < 0) {
          lo = mid + 1;
        } else {
          return mid + 1;
        }
      }
      return lo;
    });
  }

  std::shared_ptr<IZQReadOnlySortedList<K, V>> AsReadOnly() override {
    return std::shared_ptr<IZQReadOnlySortedList<K, V>>(this->shared_from_this(),
                                                        static_cast<IZQReadOnlySortedList<K, V>*>(this));
  }

  const std::vector<Entry>& GetAsArray() override { return Base::GetAsArray(); }

 private:
  using Base::InsertObject;
  using Base::SetItem;

  // Runs AFunc with the key order: the default one inline, else the comparer.
  template <class F>
  auto WithCompare(F&& AFunc) {
    if (!FKeyComparer) return AFunc([](const K& a, const K& b) { return TZQDefaultOrder<K>::Compare(a, b); });
    IComparer<K>* comparer = FKeyComparer.get();
    return AFunc([comparer](const K& a, const K& b) { return comparer->Compare(a, b); });
  }

  std::shared_ptr<IComparer<K>> FKeyComparer;  // nil: the default order of K
};

template <class K, class V>
class TZQSortedObjectList : public TZQOwnedValues<TZQSortedList<K, V>>,
                            public virtual IZQSortedObjectList<K, V> {
  using Owned = TZQOwnedValues<TZQSortedList<K, V>>;

 public:
  explicit TZQSortedObjectList(TZQListOwnsObjectsType AOwnsObjects) : Owned(AOwnsObjects) {}
  TZQSortedObjectList(std::shared_ptr<IComparer<K>> AKeyComparer, TZQListOwnsObjectsType AOwnsObjects)
      : Owned(AOwnsObjects, std::move(AKeyComparer)) {}
  TZQSortedObjectList(TComparison<K> AKeyComparer, TZQListOwnsObjectsType AOwnsObjects)
      : Owned(AOwnsObjects, std::move(AKeyComparer)) {}
};

extern template class TZQBaseList<int64_t, TObject*>;
extern template class TZQSortedList<int64_t, TObject*>;
extern template class TZQSortedObjectList<int64_t, TObject*>;

}  // namespace duzudora
