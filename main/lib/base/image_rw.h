#pragma once
// A light two-dimensional working array: width, height, row stride and a
// malloc'ed buffer that several arrays may share. An array marked for
// copy-on-write takes a private copy on its first write access while shared.
#include <cstdint>
#include <memory>

namespace zqlib {

template <class T, class C = long long>
class TCImageX {
 public:
  struct Deallocator {
    void operator()(T* p) const;
  };

  TCImageX() = default;
  // Shares the buffer and marks both arrays, so neither writes into the
  // other's pixels.
  TCImageX(const TCImageX& other);
  TCImageX& operator=(const TCImageX& other);
  TCImageX(TCImageX&&) noexcept = default;
  TCImageX& operator=(TCImageX&&) noexcept = default;

  // A buffer of dx x dy elements with the stride rounded up to a multiple of
  // 4; none when that is empty. Elements are not initialised.
  void Allocate(C dx, C dy);

  // The pointer to write through: copies a shared buffer first when marked.
  T* GetWritePtr();
  // Reading never copies.
  const T* GetData() const { return buffer_.get(); }
  T* At(C x, C y) { return buffer_.get() + y * stride_ + x; }

  C Dx() const { return dx_; }
  C Dy() const { return dy_; }
  C Stride() const { return stride_; }
  bool CowPending() const { return cowPending_; }
  long UseCount() const { return buffer_.use_count(); }

 private:
  C dx_ = 0;
  C dy_ = 0;
  std::shared_ptr<T> buffer_;
  C stride_ = 0;
  mutable bool cowPending_ = false;
};

}  // namespace zqlib
