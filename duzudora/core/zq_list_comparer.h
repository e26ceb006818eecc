#pragma once
// Equality comparers and comparers of the ZQ lists, with the default equality
// and order of each element type:
// - numbers and enumerations by value;
// - 8-bit texts byte by byte, UTF-16 texts by code unit (ordinal, a prefix first);
// - pointers and shared references by identity (ordered by address);
// - plain records without padding (GUIDs, method pointers) byte by byte;
// - other types through their own == and <=> (or <).
// The lists call only Equals and Compare; GetHashCode exists for callers.
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace duzudora {

template <class T>
class IEqualityComparer {
 public:
  virtual ~IEqualityComparer() = default;
  virtual bool Equals(const T& ALeft, const T& ARight) = 0;
  virtual int32_t GetHashCode(const T& AValue) = 0;
};

template <class T>
class IComparer {
 public:
  virtual ~IComparer() = default;
  // Negative, zero or positive for less, equal, greater.
  virtual int32_t Compare(const T& ALeft, const T& ARight) = 0;
};

template <class T>
using TEqualityComparison = std::function<bool(const T& ALeft, const T& ARight)>;
template <class T>
using TComparison = std::function<int32_t(const T& ALeft, const T& ARight)>;

namespace zq_list_detail {

template <class T>
struct IsStdString : std::false_type {};
template <class C, class Tr, class A>
struct IsStdString<std::basic_string<C, Tr, A>> : std::true_type {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};

// Records compared as their bytes: trivially copyable, no padding, not scalar.
template <class T>
inline constexpr bool kBytewise =
    std::is_class_v<T>&& std::is_trivially_copyable_v<T>&& std::has_unique_object_representations_v<T>;

template <class T>
int32_t Sign(const T& ALeft, const T& ARight) {
  return ALeft < ARight ? -1 : (ARight < ALeft ? 1 : 0);
}

inline int32_t HashBytes(const void* AData, size_t ASize) {
  // FNV-1a, folded to 32 bits.
  uint64_t h = 14695981039346656037ull;
  const auto* p = static_cast<const unsigned char*>(AData);
  for (size_t i = 0; i < ASize; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return static_cast<int32_t>(h ^ (h >> 32));
}

}  // namespace zq_list_detail

// The default equality and order of T. Specialised for list entries beside them.
template <class T>
struct TZQDefaultOrder {
  static bool Equals(const T& ALeft, const T& ARight) {
    using namespace zq_list_detail;
    if constexpr (IsSharedPtr<T>::value) {
      return ALeft.get() == ARight.get();
    } else if constexpr (kBytewise<T>) {
      return std::memcmp(&ALeft, &ARight, sizeof(T)) == 0;
    } else {
      return ALeft == ARight;
    }
  }

  static int32_t Compare(const T& ALeft, const T& ARight) {
    using namespace zq_list_detail;
    if constexpr (IsStdString<T>::value) {
      const int c = ALeft.compare(ARight);  // char_traits: unsigned bytes, code units
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if constexpr (IsSharedPtr<T>::value) {
      using P = typename T::element_type*;
      return std::less<P>()(ALeft.get(), ARight.get()) ? -1
                                                       : (std::less<P>()(ARight.get(), ALeft.get()) ? 1 : 0);
    } else if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T>) {
      if constexpr (std::is_pointer_v<T>) {
        return std::less<T>()(ALeft, ARight) ? -1 : (std::less<T>()(ARight, ALeft) ? 1 : 0);
      } else {
        const int c = std::memcmp(&ALeft, &ARight, sizeof(T));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
    } else if constexpr (kBytewise<T>) {
      const int c = std::memcmp(&ALeft, &ARight, sizeof(T));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if constexpr (std::three_way_comparable<T>) {
      const auto c = ALeft <=> ARight;
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
      return Sign(ALeft, ARight);
    }
  }

  static int32_t Hash(const T& AValue) {
    using namespace zq_list_detail;
    if constexpr (IsSharedPtr<T>::value) {
      return static_cast<int32_t>(std::hash<const void*>()(AValue.get()));
    } else if constexpr (kBytewise<T> || std::is_member_pointer_v<T>) {
      return HashBytes(&AValue, sizeof(T));
    } else if constexpr (requires { std::hash<T>()(AValue); }) {
      return static_cast<int32_t>(std::hash<T>()(AValue));
    } else {
      return 0;
    }
  }
};

// Factories of comparers, after the runtime library's TEqualityComparer/TComparer.
template <class T>
class TEqualityComparer : public IEqualityComparer<T> {
 public:
  bool Equals(const T& ALeft, const T& ARight) override { return TZQDefaultOrder<T>::Equals(ALeft, ARight); }
  int32_t GetHashCode(const T& AValue) override { return TZQDefaultOrder<T>::Hash(AValue); }

  // The default equality of T (one shared instance).
  static std::shared_ptr<IEqualityComparer<T>> Default() {
    static const std::shared_ptr<IEqualityComparer<T>> instance = std::make_shared<TEqualityComparer<T>>();
    return instance;
  }

  // Equals calls AEquality, GetHashCode is the default one; a nil function
  // gives the default equality.
  static std::shared_ptr<IEqualityComparer<T>> Construct(TEqualityComparison<T> AEquality) {
    if (!AEquality) return Default();
    class Delegated final : public TEqualityComparer<T> {
     public:
      explicit Delegated(TEqualityComparison<T> f) : f_(std::move(f)) {}
      bool Equals(const T& ALeft, const T& ARight) override { return f_(ALeft, ARight); }

     private:
      TEqualityComparison<T> f_;
    };
    return std::make_shared<Delegated>(std::move(AEquality));
  }
};

template <class T>
class TComparer : public IComparer<T> {
 public:
  int32_t Compare(const T& ALeft, const T& ARight) override {
    return TZQDefaultOrder<T>::Compare(ALeft, ARight);
  }

  static std::shared_ptr<IComparer<T>> Default() {
    static const std::shared_ptr<IComparer<T>> instance = std::make_shared<TComparer<T>>();
    return instance;
  }

  // A comparer whose Compare calls AComparison; nil for a nil function.
  static std::shared_ptr<IComparer<T>> Construct(TComparison<T> AComparison) {
    if (!AComparison) return nullptr;
    class Delegated final : public IComparer<T> {
     public:
      explicit Delegated(TComparison<T> f) : f_(std::move(f)) {}
      int32_t Compare(const T& ALeft, const T& ARight) override { return f_(ALeft, ARight); }

     private:
      TComparison<T> f_;
    };
    return std::make_shared<Delegated>(std::move(AComparison));
  }
};

}  // namespace duzudora
