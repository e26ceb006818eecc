#pragma once
// Packing an outside image into a CData node as a ZQImage block.
#include <cstdint>

#include "main/lib/base/cdata/token_table.h"
#include "main/lib/base/pixel_types.h"

namespace zqlib {

class CData;

// An image that ToCData reads: rows of GetDx samples, GetBytesPerRow apart.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual int32_t GetDx() const = 0;
  virtual int32_t GetDy() const = 0;
  virtual int32_t GetBytesPerRow() const = 0;
  virtual PixelFormat GetPixelFormat() const = 0;
  virtual const void* GetData() const = 0;
};

// Appends img as a ZQImage block (a shared CBinData) under key. packed stores
// a GRAY image as BOOL8 bits, one per sample, set where the byte is not zero.
void ToCData(const ImageSource* img, Token key, CData& node, bool packed);

}  // namespace zqlib
