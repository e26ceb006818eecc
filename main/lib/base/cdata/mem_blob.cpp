/*
 * Manages byte views whose storage is held through shared_ptr, so replacing a blob's block leaves
 * other blobs on the old block untouched. Allocate, Wrap and Assign each set block, offset and
 * length together, and GetPtr relies on these three agreeing. ReadCData and WriteCData pass the
 * viewed bytes to and from a CData tree.
 */
#include "main/lib/base/cdata/mem_blob.h"

#include <cstring>
#include <string>

namespace zqlib {

namespace {
constexpr const char* kSource = "main/lib/base/cdata/mem_blob.cpp";
}

WinBlock::WinBlock(uint64_t size) : data(new uint8_t[size]), size(size), owned(true) {}

WinBlock::~WinBlock() {
  if (owned) delete[] data;
}

CMemBlob::CMemBlob(size_t n)
    : block_(std::make_shared<WinBlock>(uint64_t{n})), length_(static_cast<int64_t>(n)) {}

CMemBlob::CMemBlob(const zqlib_buffer& buffer) {
  // The record comes from the host: check it before trusting it.
  if (buffer.size < 0) {
    throw ConstructException("Invalid buffer size " + std::to_string(buffer.size), "CMemBlob", kSource,
                             __LINE__);
  }
  if (buffer.data == nullptr && buffer.size > 0) {
    throw ConstructException("Using null-pointer buffer", "CMemBlob", kSource, __LINE__);
  }
  Allocate(buffer.size);
  // With size 0 the data pointer may be null, so memcpy is skipped.
  if (buffer.size > 0) std::memcpy(block_->data, buffer.data, static_cast<size_t>(buffer.size));
}

void CMemBlob::Allocate(int64_t n) {
  auto block = std::make_shared<WinBlock>(static_cast<uint64_t>(n));
  block_ = std::move(block);
  offset_ = 0;
  length_ = n;
}

void CMemBlob::Wrap(const void* data, int64_t offset, int64_t length) {
  auto block = std::make_shared<WinBlock>(const_cast<void*>(data), static_cast<uint64_t>(length));
  block_ = std::move(block);
  offset_ = offset;
  length_ = length;
}

void CMemBlob::Assign(const CMemBlob& source, int64_t offset, int64_t length) {
  block_ = source.block_;  // shared_ptr assignment takes the new holder first
  offset_ = offset;
  length_ = length;
}

void CMemBlob::ReadCData(CData& node, CData::ReadStatus* status) const {
  // A negative length is passed on as 0.
  node.ReadTagged(GetPtr(0), static_cast<uint64_t>(length_ > 0 ? length_ : 0), 0, status);
}

void CMemBlob::WriteCData(const CData& node) {
  const uint32_t size = node.GetTaggedSize();  // refuses an oversized tree before allocating
  // The tree is written into a separate block first, so an exception up to here leaves this blob
  // unchanged.
  CMemBlob fresh(size);
  node.WriteTaggedUnchecked(fresh.GetPtr(0));
  *this = std::move(fresh);
}

}  // namespace zqlib
