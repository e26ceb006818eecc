/*
 * Manages the malloc'ed pixel buffer that copied arrays share. Copying marks source and copy
 * alike, and GetWritePtr later duplicates the buffer if the mark is set and another owner still
 * exists. Allocate starts over with an unshared, unmarked buffer.
 */
#include "main/lib/base/image_rw.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "main/lib/base/image_error.h"

namespace zqlib {

namespace {

template <class T, class C>
std::shared_ptr<T> MallocElements(C count) {
  // Zero or negative counts give an empty pointer without an allocation.
  if (count <= 0) return {};
  T* p = static_cast<T*>(malloc(size_t(count) * sizeof(T)));
  if (!p) throw std::bad_alloc();
  return std::shared_ptr<T>(p, typename TCImageX<T, C>::Deallocator());
}

}  // namespace

template <class T, class C>
void TCImageX<T, C>::Deallocator::operator()(T* p) const {
  free(p);
}

template <class T, class C>
TCImageX<T, C>::TCImageX(const TCImageX& other)
    : dx_(other.dx_), dy_(other.dy_), buffer_(other.buffer_), stride_(other.stride_), cowPending_(true) {
  other.cowPending_ = true;
}

template <class T, class C>
TCImageX<T, C>& TCImageX<T, C>::operator=(const TCImageX& other) {
  if (this != &other) {
    dx_ = other.dx_;
    dy_ = other.dy_;
    buffer_ = other.buffer_;
    stride_ = other.stride_;
    cowPending_ = true;
    other.cowPending_ = true;
  }
  return *this;
}

template <class T, class C>
void TCImageX<T, C>::Allocate(C dx, C dy) {
  // Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
  const C stride = (dx + 3) / 4 * 4;
  // Allocated before any member changes, so a bad_alloc leaves the array as it was.
  auto fresh = MallocElements<T, C>(stride * dy);
  buffer_ = std::move(fresh);
  stride_ = stride;
  dx_ = dx;
  dy_ = dy;
  cowPending_ = false;
}

template <class T, class C>
T* TCImageX<T, C>::GetWritePtr() {
  if (!cowPending_ || !buffer_) return buffer_.get();
  // The other owners are gone, so writing in place disturbs nobody.
  if (buffer_.use_count() == 1) return buffer_.get();
  LogImageMessage(4, kSrcImageRW, 226, "~ IMAGE COPY-ON_WRITE ~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  LogImageMessage(4, kSrcImageRW, 228, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  // Keeps the shared pixels alive until they are copied.
  std::shared_ptr<T> old = buffer_;
  const C count = stride_ * dy_;
  buffer_ = MallocElements<T, C>(count);
  if (buffer_ && count > 0) memcpy(buffer_.get(), old.get(), size_t(count) * sizeof(T));
  cowPending_ = false;
  return buffer_.get();
}

// The member bodies are in this source file, so each element type used elsewhere needs its
// instantiation here.
template class TCImageX<float, long long>;
template class TCImageX<unsigned char, long long>;

}  // namespace zqlib
