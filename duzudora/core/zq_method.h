#pragma once
// Method pointers: a code address and the object it is called on, as the
// class library's "procedure of object". Two are the same method when both
// parts are equal. Bind one with BindMethod<&Class::Method>(object).
#include <utility>

namespace duzudora {

template <typename Sig>
struct TMethodPtr;

template <typename R, typename... Args>
struct TMethodPtr<R(Args...)> {
  using CodeType = R (*)(void*, Args...);
  CodeType Code = nullptr;
  void* Data = nullptr;

  R operator()(Args... args) const { return Code(Data, std::forward<Args>(args)...); }
  explicit operator bool() const { return Code != nullptr; }
};

// A method without parameters, as handed out by the locks' GetSynchMethods.
using TThreadMethod = TMethodPtr<void()>;

namespace detail {
template <auto M>
struct MethodThunk;
template <typename C, typename R, typename... Args, R (C::*M)(Args...)>
struct MethodThunk<M> {
  static R Call(void* self, Args... args) { return (static_cast<C*>(self)->*M)(std::forward<Args>(args)...); }
  using Ptr = TMethodPtr<R(Args...)>;
  using Class = C;
};
}  // namespace detail

template <auto M>
typename detail::MethodThunk<M>::Ptr BindMethod(typename detail::MethodThunk<M>::Class* object) {
  typename detail::MethodThunk<M>::Ptr p;
  p.Code = &detail::MethodThunk<M>::Call;
  p.Data = object;
  return p;
}

template <typename Sig>
bool IsSameMethod(const TMethodPtr<Sig>& a, const TMethodPtr<Sig>& b) {
  return a.Code == b.Code && a.Data == b.Data;
}

template <typename Sig>
void* MethodObject(const TMethodPtr<Sig>& method) {
  return method.Data;
}

}  // namespace duzudora
