#pragma once
// The memory blob: a view (offset, length) into a shared raw block that the
// library owns or that wraps a caller's memory. Blobs on one block share its
// bytes; there is no copy on write. It also binds the tagged CData format to
// such buffers.
#include <cstdint>
#include <memory>

#include "main/lib/base/cdata/cdata.h"
#include "zqlib_buffer.h"

namespace zqlib {

// A raw block; always held by shared owners. An owned block's bytes are freed
// with the last holder; wrapped memory is never touched.
class WinBlock {
 public:
  WinBlock() noexcept : data(nullptr), size(0), owned(true) {}
  // size bytes from new[], not cleared; 0 gives a valid non-null pointer.
  explicit WinBlock(uint64_t size);
  // Wraps outside memory without owning it.
  WinBlock(void* data, uint64_t size) noexcept
      : data(static_cast<uint8_t*>(data)), size(size), owned(false) {}
  ~WinBlock();
  WinBlock(const WinBlock&) = delete;
  WinBlock& operator=(const WinBlock&) = delete;

  uint8_t* data;
  uint64_t size;
  bool owned;
};

class CMemBlob {
 public:
  // A new owned block of n bytes (not cleared); offset 0, length n.
  explicit CMemBlob(size_t n = 0);
  // An owned copy of the record's bytes. A negative size, or a null data
  // pointer with a size above 0, throws CException.
  explicit CMemBlob(const zqlib_buffer& buffer);
  // Shares the other blob's block, offset and length.
  CMemBlob(const CMemBlob& other) = default;
  CMemBlob& operator=(const CMemBlob& other) = default;

  // Replaces the block by a new owned one of n bytes; offset 0, length n. The
  // new block is complete before the old holder is released.
  void Allocate(int64_t n);
  // Replaces the block by one over the caller's memory (size = length, not
  // owned); the view starts at offset. The memory must outlive every holder.
  void Wrap(const void* data, int64_t offset, int64_t length);
  // Shares source's block; offset counts from the block's first byte.
  void Assign(const CMemBlob& source, int64_t offset, int64_t length);

  // Block data + offset + x; no bounds test.
  uint8_t* GetPtr(int64_t x) const noexcept { return block_->data + offset_ + x; }
  int64_t GetSize() const noexcept { return length_; }
  int64_t GetOffset() const noexcept { return offset_; }
  const std::shared_ptr<WinBlock>& GetBlock() const noexcept { return block_; }

  // Parses the view as the tagged format into node (replacing its content).
  void ReadCData(CData& node, CData::ReadStatus* status = nullptr) const;
  // The blob becomes a new block holding exactly node's tagged form.
  void WriteCData(const CData& node);

 private:
  std::shared_ptr<WinBlock> block_;
  int64_t offset_ = 0;
  int64_t length_ = 0;
};

}  // namespace zqlib
