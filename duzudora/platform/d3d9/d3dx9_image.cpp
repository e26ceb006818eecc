/*
 * Turns BMP, DDS, PNG and JPEG bytes into textures and writes a texture's top level back as PNG.
 * Info recognises the format and fills in the header facts, then Decode runs the same parsers
 * again and unpacks the pixels into a Picture, the common form between files and surfaces.
 * BoxResize fits that picture to the texture and makes each lower mip level from the one above,
 * and Store converts it to the surface's format. Saving goes the other way, from surface to
 * Picture to EncodePng. Parsers check sizes and offsets against the input before the decoders read
 * pixels, so that order matters.
 */
#include "duzudora/platform/d3d9/d3dx9.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <zlib.h>

#include <csetjmp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "duzudora/platform/d3d9/d3d9_format.h"

namespace duzudora {

namespace {

// A decoded picture: rows top down, A8R8G8B8.
struct Picture {
  uint32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

// A view of the input bytes, which it doesn't own. The U16, U32 and Be32 readers don't check
// bounds, so a caller must cover the offsets with Has first; U16 and U32 are little-endian, Be32
// is big-endian.
struct Reader {
  const uint8_t* Data;
  size_t Size;
  // Subtracts instead of adding offset and n, so a huge length taken from a file can't wrap round
  // and pass.
  bool Has(size_t offset, size_t n) const { return offset <= Size && n <= Size - offset; }
  uint32_t U16(size_t o) const { return Data[o] | Data[o + 1] << 8; }
  uint32_t U32(size_t o) const { return U16(o) | U16(o + 2) << 16; }
  uint32_t Be32(size_t o) const {
    return uint32_t(Data[o]) << 24 | uint32_t(Data[o + 1]) << 16 | uint32_t(Data[o + 2]) << 8 | Data[o + 3];
  }
};

// Bounds the arithmetic of all decoders: at 8192 by 8192 with four bytes a pixel a picture takes
// 268,435,456 bytes, which still fits 32 bits, even with PNG's extra byte per row.
bool SizeAllowed(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= kD3DXMaxPictureSide && h <= kD3DXMaxPictureSide;
}

// ---------------------------------------------------------------- BMP

struct BmpHeader {
  uint32_t Width = 0, Height = 0, Bits = 0, Offset = 0, Stride = 0, Palette = 0, Colours = 0;
  bool TopDown = false;
};

// Accepts uncompressed 8, 24 and 32-bit pictures. Here, as in ParseDds and ParsePng, info is
// written only after the last check, so a parser that fails leaves Info's defaults intact for the
// next one.
bool ParseBmp(const Reader& r, BmpHeader& h, D3DXIMAGE_INFO& info) {
  if (!r.Has(0, 54) || r.Data[0] != 'B' || r.Data[1] != 'M') return false;
  const uint32_t headerSize = r.U32(14);
  if (headerSize != 40 && headerSize != 108 && headerSize != 124) return false;
  const int32_t w = int32_t(r.U32(18)), hh = int32_t(r.U32(22));
  h.Bits = r.U16(28);
  const uint32_t compression = r.U32(30);
  if (r.U16(26) != 1 || compression != 0 || (h.Bits != 8 && h.Bits != 24 && h.Bits != 32)) return false;
  // INT32_MIN is refused because its negation two lines below would overflow.
  if (w <= 0 || hh == 0 || hh == INT32_MIN) return false;
  h.TopDown = hh < 0;
  h.Width = uint32_t(w), h.Height = uint32_t(hh < 0 ? -hh : hh);
  if (!SizeAllowed(h.Width, h.Height)) return false;
  h.Offset = r.U32(10);
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12 bytes,
  // of which 9 carry pixels.
  h.Stride = (h.Width * h.Bits + 31) / 32 * 4;
  if (h.Bits == 8) {
    // A colour count of 0 stands for the full 256 entries. The table starts right after the
    // 14-byte file header and the info header, four bytes an entry.
    h.Colours = r.U32(46) ? r.U32(46) : 256;
    h.Palette = 14 + headerSize;
    if (h.Colours > 256 || !r.Has(h.Palette, size_t(h.Colours) * 4)) return false;
  }
  if (!r.Has(h.Offset, size_t(h.Stride) * h.Height)) return false;
  info.Width = h.Width, info.Height = h.Height, info.ImageFileFormat = D3DXIFF_BMP;
  info.Format = h.Bits == 24 ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8;
  return true;
}

bool DecodeBmp(const Reader& r, Picture& p) {
  BmpHeader h;
  D3DXIMAGE_INFO info;
  if (!ParseBmp(r, h, info)) return false;
  p.Width = h.Width, p.Height = h.Height;
  p.Pixels.resize(size_t(h.Width) * h.Height);
  for (uint32_t y = 0; y < h.Height; ++y) {
    // A positive height means the rows are stored bottom up, so picture row 0 is the last one in
    // the file.
    const uint8_t* row = r.Data + h.Offset + size_t(h.TopDown ? y : h.Height - 1 - y) * h.Stride;
    for (uint32_t x = 0; x < h.Width; ++x) {
      uint32_t c;
      if (h.Bits == 8) {
        const uint32_t i = row[x];
        // An index past the end of a short colour table gives black instead of reading beyond the
        // checked palette.
        c = i < h.Colours ? r.U32(h.Palette + size_t(i) * 4) : 0;
      } else {
        const uint8_t* s = row + size_t(x) * (h.Bits / 8);
        c = s[0] | s[1] << 8 | uint32_t(s[2]) << 16;
      }
      // The fourth byte of 32-bit rows is unused, as in the format's X8R8G8B8.
      p.Pixels[size_t(y) * h.Width + x] = c | 0xFF000000u;
    }
  }
  return true;
}

// ---------------------------------------------------------------- DDS

struct DdsHeader {
  // Bytes is the size of one pixel, 3 or 4. Shift holds, for each channel, how far right to move
  // the pixel to bring that channel into the low byte.
  uint32_t Width = 0, Height = 0, Bytes = 0;
  uint32_t Shift[4] = {};  // B, G, R, A
  bool Alpha = false;
};

// The shift of a mask that is one whole byte; -1 otherwise.
int ByteShift(uint32_t mask) {
  for (int s = 0; s < 32; s += 8)
    if (mask == 0xFFu << s) return s;
  return -1;
}

bool ParseDds(const Reader& r, DdsHeader& h, D3DXIMAGE_INFO& info) {
  // The 128 bytes are the 4-byte magic and the 124-byte header, so pixel data starts at offset
  // 128.
  if (!r.Has(0, 128) || std::memcmp(r.Data, "DDS ", 4) != 0 || r.U32(4) != 124 || r.U32(76) != 32)
    return false;
  const uint32_t flags = r.U32(80), bits = r.U32(88);
  constexpr uint32_t kAlphaPixels = 0x1, kFourCC = 0x4, kRgb = 0x40;
  if ((flags & kFourCC) || !(flags & kRgb) || (bits != 24 && bits != 32)) return false;
  h.Height = r.U32(12), h.Width = r.U32(16);
  if (!SizeAllowed(h.Width, h.Height)) return false;
  h.Bytes = bits / 8;
  h.Alpha = (flags & kAlphaPixels) && bits == 32;
  const int b = ByteShift(r.U32(100)), g = ByteShift(r.U32(96)), rr = ByteShift(r.U32(92));
  const int a = h.Alpha ? ByteShift(r.U32(104)) : 0;
  // Each colour mask must be a whole byte and no two may be the same; a missing mask is 0, which
  // ByteShift turns into -1. Without alpha a is 0 and passes.
  if (b < 0 || g < 0 || rr < 0 || a < 0 || b == g || g == rr || b == rr) return false;
  // A 24-bit pixel has no byte at shift 24, so a mask pointing there is refused.
  if (std::max({b, g, rr}) >= int(bits)) return false;
  h.Shift[0] = uint32_t(b), h.Shift[1] = uint32_t(g), h.Shift[2] = uint32_t(rr), h.Shift[3] = uint32_t(a);
  if (!r.Has(128, size_t(h.Width) * h.Height * h.Bytes)) return false;
  const uint32_t mips = r.U32(28);
  info.Width = h.Width, info.Height = h.Height, info.ImageFileFormat = D3DXIFF_DDS;
  // A file may leave its mip count at 0; it is then reported as 1. The count goes into info alone,
  // since DecodeDds reads just the first level.
  info.MipLevels = std::clamp(mips, 1u, 32u);
  info.Format = bits == 24 ? D3DFMT_R8G8B8 : h.Alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  return true;
}

bool DecodeDds(const Reader& r, Picture& p) {
  DdsHeader h;
  D3DXIMAGE_INFO info;
  if (!ParseDds(r, h, info)) return false;
  p.Width = h.Width, p.Height = h.Height;
  p.Pixels.resize(size_t(h.Width) * h.Height);
  const uint8_t* s = r.Data + 128;
  for (size_t i = 0; i < p.Pixels.size(); ++i, s += h.Bytes) {
    uint32_t v = s[0] | s[1] << 8 | uint32_t(s[2]) << 16;
    if (h.Bytes == 4) v |= uint32_t(s[3]) << 24;
    uint32_t c = h.Alpha ? ((v >> h.Shift[3]) & 0xFF) << 24 : 0xFF000000u;
    // Moves each channel to its A8R8G8B8 place. With red in the lowest byte, the bytes 10 20 30 40
    // (hex) read as v = 0x40302010; shifts 16, 8 and 0 for blue, green and red and 24 for alpha
    // give 0x40102030.
    for (int k = 0; k < 3; ++k) c |= ((v >> h.Shift[k]) & 0xFF) << (8 * k);
    p.Pixels[i] = c;
  }
  return true;
}

// ---------------------------------------------------------------- PNG

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PngHeader {
  uint32_t Width = 0, Height = 0, Channels = 0;
  uint8_t ColourType = 0;
};

bool ParsePng(const Reader& r, PngHeader& h, D3DXIMAGE_INFO& info) {
  if (!r.Has(0, 33) || std::memcmp(r.Data, kPngSignature, 8) != 0 || r.Be32(8) != 13 ||
      std::memcmp(r.Data + 12, "IHDR", 4) != 0)
    return false;
  h.Width = r.Be32(16), h.Height = r.Be32(20);
  const uint8_t depth = r.Data[24];
  h.ColourType = r.Data[25];
  // 8-bit grey, grey and alpha, RGB and RGBA, not interlaced.
  static constexpr uint32_t kChannels[7] = {1, 0, 3, 0, 2, 0, 4};
  // The range test has to come before the table lookup. A zero in kChannels marks a colour type
  // that isn't supported, such as 3, the palette type.
  if (depth != 8 || h.ColourType > 6 || kChannels[h.ColourType] == 0 || r.Data[26] != 0 || r.Data[27] != 0 ||
      r.Data[28] != 0)
    return false;
  h.Channels = kChannels[h.ColourType];
  if (!SizeAllowed(h.Width, h.Height)) return false;
  info.Width = h.Width, info.Height = h.Height, info.ImageFileFormat = D3DXIFF_PNG;
  info.Format = h.ColourType == 4 || h.ColourType == 6 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  return true;
}

// PNG's predictor: whichever of left, above and upper left is nearest to a + b - c, ties going in
// that order. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b
// is chosen.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

bool DecodePng(const Reader& r, Picture& p) {
  PngHeader h;
  D3DXIMAGE_INFO info;
  if (!ParsePng(r, h, info)) return false;
  const size_t rowBytes = size_t(h.Width) * h.Channels;
  // Each row is preceded by one byte naming its filter, hence rowBytes + 1.
  std::vector<uint8_t> raw((rowBytes + 1) * h.Height);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_out = raw.data(), z.avail_out = uInt(raw.size());
  bool ended = false, ok = true;
  for (size_t at = 8; ok && !ended;) {
    // A chunk is a 4-byte length, a 4-byte type, the body and a 4-byte checksum, so 12 bytes must
    // be there even for an empty body. Each pass moves forward by at least that much, so the loop
    // ends.
    if (!r.Has(at, 12)) {
      ok = false;
      break;
    }
    const uint32_t length = r.Be32(at);
    if (!r.Has(at + 12, length)) {
      ok = false;
      break;
    }
    const uint8_t* type = r.Data + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 && z.avail_out > 0) {
      // The compressed stream may be split over several IDAT chunks at any byte. z keeps its state
      // from one to the next, and only the input pointer is replaced.
      z.next_in = const_cast<Bytef*>(r.Data + at + 8), z.avail_in = length;
      const int rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR is accepted only when the output is full, where zlib has merely run out of
      // room; otherwise it counts as a failure.
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_out == 0)) ok = false;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    }
    at += 12 + size_t(length);
  }
  inflateEnd(&z);
  // The picture counts as whole only if IEND was reached and every expected byte was produced;
  // rows left unfilled would otherwise decode as zeros.
  if (!ok || !ended || z.avail_out != 0) return false;
  // The filters treat the row above the first one as all zeros.
  std::vector<uint8_t> previous(rowBytes, 0);
  p.Width = h.Width, p.Height = h.Height;
  p.Pixels.resize(size_t(h.Width) * h.Height);
  const size_t bpp = h.Channels;
  for (uint32_t y = 0; y < h.Height; ++y) {
    uint8_t* row = raw.data() + y * (rowBytes + 1);
    const uint8_t filter = row[0];
    uint8_t* px = row + 1;
    for (size_t i = 0; i < rowBytes; ++i) {
      // Filters work on bytes: a is the same channel of the pixel to the left, already restored
      // because the row is undone in place from left to right; b is the byte above and c the one
      // above a. Left of the first pixel a and c are 0.
      const int a = i >= bpp ? px[i - bpp] : 0, b = previous[i], c = i >= bpp ? previous[i - bpp] : 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          px[i] = uint8_t(px[i] + a);
          break;
        case 2:
          px[i] = uint8_t(px[i] + b);
          break;
        case 3:
          // The sum is taken as int, so it doesn't wrap: 200 and 100 average to 150. Only the
          // final addition is modulo 256.
          px[i] = uint8_t(px[i] + (a + b) / 2);
          break;
        case 4:
          px[i] = uint8_t(px[i] + Paeth(a, b, c));
          break;
        default:
          return false;
      }
    }
    // Copied after the filter is undone, because the next row predicts from restored bytes, not
    // stored ones.
    std::memcpy(previous.data(), px, rowBytes);
    for (uint32_t x = 0; x < h.Width; ++x) {
      const uint8_t* s = px + size_t(x) * bpp;
      uint32_t c;
      switch (h.ColourType) {
        case 0:
          // The multiplication repeats the grey byte in red, green and blue: 0x80 becomes
          // 0x808080.
          c = 0xFF000000u | s[0] * 0x010101u;
          break;
        case 4:
          c = uint32_t(s[1]) << 24 | s[0] * 0x010101u;
          break;
        case 2:
          c = 0xFF000000u | uint32_t(s[0]) << 16 | s[1] << 8 | s[2];
          break;
        default:
          c = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | s[1] << 8 | s[2];
          break;
      }
      p.Pixels[size_t(y) * h.Width + x] = c;
    }
  }
  return true;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  PutBe32(out, uint32_t(body.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  // The checksum covers the type and the body but not the length, so start is taken after the
  // length is written.
  PutBe32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Writes 8-bit RGBA, one of the kinds ParsePng accepts, with the whole picture in a single IDAT
// chunk.
bool EncodePng(const Picture& p, std::vector<uint8_t>& out) {
  std::vector<uint8_t> raw;
  raw.reserve((size_t(p.Width) * 4 + 1) * p.Height);
  for (uint32_t y = 0; y < p.Height; ++y) {
    // Filter 0 for every row: the bytes are stored as they are.
    raw.push_back(0);
    for (uint32_t x = 0; x < p.Width; ++x) {
      const uint32_t c = p.Pixels[size_t(y) * p.Width + x];
      raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
    }
  }
  // compress2 takes the buffer's capacity in packedSize and leaves the real length there, which
  // the resize below then cuts to.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;
  packed.resize(packedSize);
  out.assign(std::begin(kPngSignature), std::end(kPngSignature));
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, p.Width), PutBe32(ihdr, p.Height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return true;
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
  // Has to stay the first member: JpegFail casts the library's pointer to the manager back to the
  // whole JpegError.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// The library requires that error_exit doesn't return, so it jumps to the setjmp point in
// ReadJpeg.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->Jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Header only when p is null. Every error of the library comes back here
// through the jump; nothing with a destructor lives between.
bool ReadJpeg(const Reader& r, D3DXIMAGE_INFO& info, Picture* p) {
  if (!r.Has(0, 4) || r.Data[0] != 0xFF || r.Data[1] != 0xD8 || r.Data[2] != 0xFF) return false;
  jpeg_decompress_struct d{};
  JpegError error;
  d.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegFail;
  error.Manager.emit_message = JpegQuiet;
  // Declared ahead of setjmp so that the jump doesn't skip its destructor; it is freed on the
  // normal return of either path.
  std::vector<uint8_t> row;
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, r.Data, static_cast<unsigned long>(r.Size));
  bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && SizeAllowed(d.image_width, d.image_height) &&
            (d.jpeg_color_space == JCS_GRAYSCALE || d.jpeg_color_space == JCS_YCbCr ||
             d.jpeg_color_space == JCS_RGB);
  if (ok) {
    info.Width = d.image_width, info.Height = d.image_height, info.ImageFileFormat = D3DXIFF_JPG;
    info.Format = D3DFMT_X8R8G8B8;
  }
  if (ok && p) {
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    p->Width = d.output_width, p->Height = d.output_height;
    p->Pixels.resize(size_t(p->Width) * p->Height);
    row.resize(size_t(p->Width) * 3);
    while (d.output_scanline < d.output_height) {
      // The row number is read before the call, because jpeg_read_scanlines advances
      // output_scanline.
      const uint32_t y = d.output_scanline;
      JSAMPROW rows[1] = {row.data()};
      if (jpeg_read_scanlines(&d, rows, 1) != 1) {
        ok = false;
        break;
      }
      for (uint32_t x = 0; x < p->Width; ++x)
        p->Pixels[size_t(y) * p->Width + x] =
            0xFF000000u | uint32_t(row[x * 3]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2];
    }
    // Data that ends early is filled in by the library with a warning; a
    // picture with missing rows is refused.
    if (ok && error.Manager.num_warnings > 0) ok = false;
    // Finishing is for a picture read to its end; after a failure, or when only the header was
    // wanted, destroying the decompressor releases everything.
    if (ok) jpeg_finish_decompress(&d);
  }
  jpeg_destroy_decompress(&d);
  return ok;
}

// ---------------------------------------------------------------- common

bool Info(const Reader& r, D3DXIMAGE_INFO& info) {
  BmpHeader b;
  DdsHeader d;
  PngHeader p;
  info = D3DXIMAGE_INFO{};
  info.Depth = 1, info.MipLevels = 1;
  // Each parser tests its own signature, so at most one can match. Decode tries them in the same
  // order.
  return ParseBmp(r, b, info) || ParseDds(r, d, info) || ParsePng(r, p, info) || ReadJpeg(r, info, nullptr);
}

bool Decode(const Reader& r, Picture& p) {
  D3DXIMAGE_INFO info;
  return DecodeBmp(r, p) || DecodeDds(r, p) || DecodePng(r, p) || ReadJpeg(r, info, &p);
}

// Each target pixel is the mean of the source pixels its area covers.
Picture BoxResize(const Picture& s, uint32_t w, uint32_t h) {
  if (s.Width == w && s.Height == h) return s;
  Picture d{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t y0 = uint32_t(uint64_t(y) * s.Height / h);
    // At least one source row is taken, so enlarging repeats pixels: 2 rows to 4 reads rows 0, 0,
    // 1, 1. Shrinking 5 rows to 2 averages rows 0-1 and then 2-4, with none left out or used
    // twice.
    const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * s.Height / h));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t x0 = uint32_t(uint64_t(x) * s.Width / w);
      const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * s.Width / w));
      uint64_t sum[4] = {};
      for (uint32_t sy = y0; sy < y1; ++sy)
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const uint32_t c = s.Pixels[size_t(sy) * s.Width + sx];
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
        }
      const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
      uint32_t c = 0;
      // Adding n / 2 rounds to nearest: channel values 1, 2, 2, 2 sum to 7, and (7 + 2) / 4 gives
      // 2 where plain division would give 1.
      for (int k = 0; k < 4; ++k) c |= uint32_t((sum[k] + n / 2) / n) << (8 * k);
      d.Pixels[size_t(y) * w + x] = c;
    }
  }
  return d;
}

// Writes from the top left corner without clipping, so the picture must not be larger than the
// surface.
void Store(IDirect3DSurface9* s, const Picture& p) {
  const auto& d = s->Desc();
  for (uint32_t y = 0; y < p.Height; ++y)
    for (uint32_t x = 0; x < p.Width; ++x)
      D3D9WritePixel(s->Bits(), s->Pitch(), d.Format, int32_t(x), int32_t(y),
                     p.Pixels[size_t(y) * p.Width + x]);
}

bool ReadFile(const char16_t* path, std::vector<uint8_t>& out);

std::string PathUtf8(const char16_t* s) {
  std::string out;
  for (; *s; ++s) {
    uint32_t c = *s;
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. Looking at s[1] stays within the string, as it is at worst the terminating zero.
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (*++s - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | ((c >> 12) & 0x3F)),
          out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// An empty file is read successfully and leaves out empty; the caller decides what that means.
bool ReadFile(const char16_t* path, std::vector<uint8_t>& out) {
  std::ifstream f(PathUtf8(path), std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info) {
  if (!data || size == 0 || !info) return D3DERR_INVALIDCALL;
  // Parsed into a local first, so the caller's info is untouched when the data isn't a known
  // picture.
  D3DXIMAGE_INFO found;
  if (!Info(Reader{static_cast<const uint8_t*>(data), size}, found)) return D3DXERR_INVALIDDATA;
  *info = found;
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                            uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo,
                                            void* palette, IDirect3DTexture9** texture) {
  (void)filter, (void)mipFilter, (void)palette;
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!device || !data || size == 0) return D3DERR_INVALIDCALL;
  const Reader reader{static_cast<const uint8_t*>(data), size};
  D3DXIMAGE_INFO info;
  Picture picture;
  if (!Info(reader, info) || !Decode(reader, picture)) return D3DXERR_INVALIDDATA;
  const auto own = [](uint32_t asked, uint32_t size) {
    return asked == 0 || asked == D3DX_DEFAULT || asked == D3DX_DEFAULT_NONPOW2 ? size : asked;
  };
  // The sizes are settled here, so the texture and the first BoxResize agree on them.
  width = own(width, info.Width), height = own(height, info.Height);
  if (levels == D3DX_DEFAULT) levels = 0;
  // Only a picture with alpha asks for an alpha format; the rest, 24-bit ones included, get
  // X8R8G8B8.
  if (format == D3DFMT_UNKNOWN) format = info.Format == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  if (!D3D9FormatOf(format).Rgb) return D3DERR_INVALIDCALL;
  IDirect3DTexture9* t = nullptr;
  if (const HRESULT hr = device->CreateTexture(width, height, levels, usage, format, pool, &t, nullptr))
    return hr;
  // The key is compared with the whole pixel, alpha included: in an opaque picture 0xFFFF00FF
  // matches magenta and 0x00FF00FF matches nothing. This must precede resizing, since averaged
  // pixels would no longer equal the key.
  if (colorKey)
    for (auto& c : picture.Pixels)
      if (c == colorKey) c = 0;
  Picture level = BoxResize(picture, width, height);
  for (uint32_t i = 0; i < t->GetLevelCount(); ++i) {
    IDirect3DSurface9* s = nullptr;
    if (t->GetSurfaceLevel(i, &s) != D3D_OK) continue;
    if (i > 0) level = BoxResize(level, s->Desc().Width, s->Desc().Height);
    Store(s, level);
    s->Release();
  }
  // Describes the file, not the texture, whose size, format and level count may differ.
  if (sourceInfo) *sourceInfo = info;
  *texture = t;
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const char16_t* path, uint32_t width,
                                     uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                     D3DPOOL pool, uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* sourceInfo, void* palette, IDirect3DTexture9** texture) {
  if (texture) *texture = nullptr;
  if (!path || !texture) return D3DERR_INVALIDCALL;
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) return D3DERR_NOTFOUND;
  // The check keeps the cast to the 32-bit size below from cutting the length short.
  if (bytes.empty() || bytes.size() > UINT32_MAX) return D3DXERR_INVALIDDATA;
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), uint32_t(bytes.size()), width, height,
                                             levels, usage, format, pool, filter, mipFilter, colorKey,
                                             sourceInfo, palette, texture);
}

HRESULT D3DXSaveTextureToFileW(const char16_t* path, D3DXIMAGE_FILEFORMAT format, IDirect3DTexture9* texture,
                               const void* palette) {
  (void)palette;
  if (!path || !texture || format != D3DXIFF_PNG || texture->GetLevelCount() == 0) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* s = nullptr;
  if (texture->GetSurfaceLevel(0, &s) != D3D_OK) return D3DERR_INVALIDCALL;
  const auto d = s->Desc();
  Picture p{d.Width, d.Height, std::vector<uint32_t>(size_t(d.Width) * d.Height)};
  for (uint32_t y = 0; y < d.Height; ++y)
    for (uint32_t x = 0; x < d.Width; ++x)
      p.Pixels[size_t(y) * d.Width + x] =
          D3D9ReadPixel(s->Bits(), s->Pitch(), d.Height, d.Format, int32_t(x), int32_t(y));
  s->Release();
  std::vector<uint8_t> bytes;
  // Encoding comes before the file is opened, because opening truncates it; a failure here leaves
  // an existing file as it was.
  if (!EncodePng(p, bytes)) return E_FAIL;
  std::ofstream f(PathUtf8(path), std::ios::binary | std::ios::trunc);
  if (!f) return D3DERR_INVALIDCALL;
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return f.good() ? D3D_OK : E_FAIL;
}

}  // namespace duzudora
