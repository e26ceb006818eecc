// The pixel passes of the histogram and the tone curve, per pixel type.
#include <algorithm>
#include <array>
#include <cstring>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/image_error.h"
#include "main/lib/base/pixel_types.h"
#include "main/lib/imgproc/histogram.h"
#include "main/lib/imgproc/mask.h"

namespace zqlib {

namespace {

constexpr const char* kSourceImpl = "main/lib/imgproc/histogram_impl";

// A view needs both a pixel pointer and a buffer to pass. MakeMasked tests the pointer alone, so
// the two entry points accept different views.
template <class P>
bool Assigned(const TZQImageData<P>& image) {
  return image.data != nullptr && image.buffer != nullptr;
}

// The offset is applied before the cast, so stride counts elements of P. Widening y first keeps
// the product from overflowing 32 bits on large images.
template <class P>
const uint8_t* ByteRow(const TZQImageData<P>& image, int32_t y) {
  return reinterpret_cast<const uint8_t*>(image.data + int64_t(y) * image.stride);
}

// Four interleaved counters per level keep neighbouring equal bytes from
// waiting on one another.
struct Counter {
  // Zeroed once on construction and then accumulated over all Add calls, so one Counter serves one
  // histogram.
  std::array<std::array<uint32_t, 256>, 4> c{};

  // Counts n bytes from p; zero or a negative n counts nothing. With n = 19 the first loop takes
  // two blocks of 8 and the tail loop the last 3 bytes.
  void Add(const uint8_t* p, int32_t n) {
    int32_t x = 0;
    for (; x + 8 <= n; x += 8) {
      uint64_t v;
      // p + x may have any alignment, so the word is copied rather than read through a cast
      // pointer. Byte order does not matter, because Store adds the four tables together.
      std::memcpy(&v, p + x, 8);
      ++c[0][v & 0xff];
      ++c[1][(v >> 8) & 0xff];
      ++c[2][(v >> 16) & 0xff];
      ++c[3][(v >> 24) & 0xff];
      ++c[0][(v >> 32) & 0xff];
      ++c[1][(v >> 40) & 0xff];
      ++c[2][(v >> 48) & 0xff];
      ++c[3][v >> 56];
    }
    for (; x < n; ++x) ++c[0][p[x]];
  }

  // Overwrites all 256 bins with the sums instead of adding to them.
  void Store(int32_t* bins) const {
    for (int i = 0; i < 256; ++i)
      bins[i] = static_cast<int32_t>(c[0][size_t(i)] + c[1][size_t(i)] + c[2][size_t(i)] + c[3][size_t(i)]);
  }
};

// Byte positions of the two luma and the two chroma bytes of a sample.
template <class P>
struct SampleLayout;
// The primary template has no definition, so MapSamples fails to compile for a sample type whose
// byte positions are not given here.
template <>
struct SampleLayout<TTYUVBayerBlock<unsigned char>> {  // layout A
  static constexpr int kLuma0 = 0, kLuma1 = 1, kChroma0 = 2, kChroma1 = 3;
};
template <>
struct SampleLayout<TTYUYV<unsigned char>> {  // layout B: Y0 U Y1 V
  static constexpr int kLuma0 = 0, kLuma1 = 2, kChroma0 = 1, kChroma1 = 3;
};

// Luma bytes only: two lookups per sample. With chroma: every byte through
// its table, a whole sample loaded and stored at a time.
template <class P>
void MapSamples(TZQImageData<P>& image, const uint8_t* luma, const uint8_t* chroma) {
  using L = SampleLayout<P>;
  static_assert(sizeof(P) == 4, "four-byte samples only");
  // Tables ordered by byte position in the sample. For TTYUYV this gives luma, chroma, luma,
  // chroma.
  const uint8_t* t[4];
  t[L::kLuma0] = luma;
  t[L::kLuma1] = luma;
  t[L::kChroma0] = chroma;
  t[L::kChroma1] = chroma;
  const uint8_t *const t0 = t[0], *const t1 = t[1], *const t2 = t[2], *const t3 = t[3];
  for (int32_t y = 0; y < image.dy; ++y) {
    auto* b = reinterpret_cast<uint8_t*>(image.data + int64_t(y) * image.stride);
    // A negative dx is taken as 0, which makes end equal b and skips the row.
    uint8_t* const end = b + int64_t(std::max(image.dx, 0)) * 4;
    // Here t holds null pointers at the chroma positions. This branch never reads t, and the
    // chroma bytes stay as they are.
    if (chroma == nullptr) {
      for (; b < end; b += 4) {
        b[L::kLuma0] = luma[b[L::kLuma0]];
        b[L::kLuma1] = luma[b[L::kLuma1]];
      }
      continue;
    }
    for (; b < end; b += 4) {
      uint32_t v;
      std::memcpy(&v, b, 4);
      // The low byte of v goes through t0, which matches byte 0 of the sample on a little-endian
      // machine. The tables and the shifts must keep the same order.
      v = uint32_t(t0[v & 0xff]) | uint32_t(t1[(v >> 8) & 0xff]) << 8 | uint32_t(t2[(v >> 16) & 0xff]) << 16 |
          uint32_t(t3[v >> 24]) << 24;
      std::memcpy(b, &v, 4);
    }
  }
}

// A one-byte view written only inside its dx x dy rectangle; spans are
// half-open and may lie anywhere.
template <class P>
class ClippedPlot {
 public:
  // Keeps a reference, so the view must outlive the plot.
  explicit ClippedPlot(TZQImageData<P>& view) : view_(view) {}

  // Callers test this before drawing. Fill converts dx to size_t without a check, and a negative
  // width would become a huge length.
  bool Empty() const { return view_.data == nullptr || view_.dx <= 0 || view_.dy <= 0; }
  void Fill(uint8_t v) {
    for (int32_t y = 0; y < view_.dy; ++y) std::memset(RowPtr(y), v, size_t(view_.dx));
  }
  // Rows [from, to) of column x.
  void Column(int64_t x, int64_t from, int64_t to, uint8_t v) {
    // Coordinates are 64-bit so that callers can pass positions outside the view, and they are
    // clipped here rather than wrapped.
    if (x < 0 || x >= view_.dx) return;
    for (int64_t y = std::max<int64_t>(from, 0); y < std::min<int64_t>(to, view_.dy); ++y) RowPtr(y)[x] = v;
  }
  // Columns [from, to) of row y.
  void Row(int64_t y, int64_t from, int64_t to, uint8_t v) {
    if (y < 0 || y >= view_.dy) return;
    const int64_t a = std::max<int64_t>(from, 0), b = std::min<int64_t>(to, view_.dx);
    // Without the test an empty or reversed span would turn into a huge size_t length.
    if (a < b) std::memset(RowPtr(y) + a, v, size_t(b - a));
  }
  // Every 16th column and row, 255 pixels long.
  void Grid(uint8_t v) {
    // Lines fall at 0, 16, 32 and so on up to 240; in a smaller view the outer ones are clipped
    // away.
    for (int32_t k = 0; k < 16; ++k) {
      Column(16 * k, 0, 255, v);
      Row(16 * k, 0, 255, v);
    }
  }

 private:
  uint8_t* RowPtr(int64_t y) { return reinterpret_cast<uint8_t*>(view_.data + y * view_.stride); }

  TZQImageData<P>& view_;
};

}  // namespace

// Clears first, so a refused view leaves a cleared histogram and not the counts of an earlier
// image.
template <class P>
void CHistogram::Make(const TZQImageData<P>& view) {
  static_assert(sizeof(P) == 1, "one-byte pixels only");
  Clear();
  if (!Assigned(view)) {
    // Reported, and nothing is read without data.
    ReportImageGuard(kSourceImpl, 68, "!img.Assigned()");
    return;
  }
  Counter counter;
  for (int32_t y = 0; y < view.dy; ++y) counter.Add(ByteRow(view, y), std::max(view.dx, 0));
  counter.Store(entries_.data());
  // Multiplied as unsigned, so an oversized product wraps instead of being a signed overflow.
  img_pixel_num_ = static_cast<int32_t>(uint32_t(std::max(view.dx, 0)) * uint32_t(std::max(view.dy, 0)));
}

// Mask row y is laid over view row y from the top left corner. Runs are counted one by one, so
// pixels shared by overlapping runs count twice, both in the bins and in the pixel number.
template <class P>
void CHistogram::MakeMasked(const TZQImageData<P>& view, const CMask& mask) {
  static_assert(sizeof(P) == 1, "one-byte pixels only");
  Clear();
  if (view.data == nullptr) return;
  // Rows and runs are clipped to the view.
  const int32_t rows = std::min(mask.GetRowCount(), view.dy);
  Counter counter;
  uint32_t n = 0;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = ByteRow(view, y);
    for (const TMaskRun& r : mask.GetRow(y)) {
      const int32_t from = std::max(r.start, 0);
      const int32_t to = std::min(r.end, view.dx);
      if (from >= to) continue;
      counter.Add(row + from, to - from);
      n += uint32_t(to - from);
    }
  }
  counter.Store(entries_.data());
  img_pixel_num_ = static_cast<int32_t>(n);
}

// Bars stand on the bottom row and are scaled to the view's height. With dy = 100, GetMaxBin() =
// 200 and a bin of 50, b is 25 and rows 75 to 99 are painted.
template <class P>
void CHistogram::DrawBars(TZQImageData<P>& view, int32_t value) const {
  static_assert(sizeof(P) == 1, "one-byte pixels only");
  ClippedPlot<P> plot(view);
  if (plot.Empty()) return;
  // At least 1, so a histogram without counts does not divide by zero.
  const int64_t top = std::max(GetMaxBin(), 1);
  for (int32_t x = 0; x < std::min(view.dx, kSize); ++x) {
    const int64_t b = int64_t(view.dy) * entries_[size_t(x)] / top;
    plot.Column(x, view.dy - b, view.dy, uint8_t(value));
  }
}

// Paints a plot of fixed 255-pixel size, clipped to the view and not scaled to it. A negative
// colour leaves out its layer. The order matters: the grid overwrites the background and the bars
// overwrite the grid.
template <class P>
void CHistogram::Draw(TZQImageData<P>& view, int32_t background, int32_t grid, int32_t bars) const {
  static_assert(sizeof(P) == 1, "one-byte pixels only");
  ClippedPlot<P> plot(view);
  if (plot.Empty()) return;
  if (background >= 0) plot.Fill(uint8_t(background));
  if (grid >= 0) plot.Grid(uint8_t(grid));
  if (bars >= 0) {
    const float scale = 255.0f / static_cast<float>(std::max(GetMaxBin(), 1));
    for (int32_t x = 0; x < 255; ++x) {
      // Larger counts give a smaller top row. With a largest bin of 200, a bin of 100 gives 255 -
      // 127.5, truncated to row 127. An empty bin gives 255 and gets no column.
      const int32_t top = SaturatingTrunc<int32_t>(
          static_cast<double>(255.0f - static_cast<float>(entries_[size_t(x)]) * scale));
      if (top <= 254) plot.Column(x, top, 255, uint8_t(bars));
    }
    // Drawn last in fixed value 255, so the marker stays visible over the bars whatever their
    // colour.
    plot.Column(GetMean(), 0, 255, 255);
  }
}

// Value v lies on row 255 - v, so larger values are higher. A negative colour skips its layer, and
// later layers overwrite earlier ones.
template <class P>
void CIntensityDiagram::Draw(TZQImageData<P>& image, int32_t background, int32_t grid, int32_t curve) const {
  static_assert(sizeof(P) == 1, "one-byte pixels only");
  ClippedPlot<P> plot(image);
  if (plot.Empty()) return;
  if (background >= 0) plot.Fill(uint8_t(background));
  if (grid >= 0) plot.Grid(uint8_t(grid));
  if (curve >= 0) {
    for (int32_t x = 0; x < 255; ++x) {
      const int64_t a = 255 - int64_t(entries_[size_t(x)]);
      // Reads the next entry too, which is why x stops at 254.
      const int64_t b = 255 - int64_t(entries_[size_t(x) + 1]);
      // Neighbours 100 and 110 give rows 155 and 145, so rows 145 to 154 of the column are
      // painted. Equal neighbours give an empty span.
      plot.Column(x, std::min(a, b), std::max(a, b), uint8_t(curve));
    }
    // The frame uses the curve's colour. Its right and lower lines lie at 255 and show only in a
    // view larger than 255 pixels in that direction.
    plot.Column(0, 0, 255, uint8_t(curve));
    plot.Column(255, 0, 255, uint8_t(curve));
    plot.Row(0, 0, 255, uint8_t(curve));
    plot.Row(255, 0, 255, uint8_t(curve));
  }
}

// guardLine is only passed on to the report, where it tells the two Apply overloads apart.
template <class P>
void CIntensityDiagram::TApply(TZQImageData<P>& image, const uint8_t* luma, int guardLine) {
  if (!Assigned(image)) {
    ReportImageGuard(kSourceImpl, guardLine, "!r_img.Assigned()");
    return;  // no pixel without data
  }
  MapSamples(image, luma, nullptr);
}

template <class P>
void CIntensityDiagram::TApplyAndSaturation(TZQImageData<P>& image, const uint8_t* luma,
                                            const uint8_t* chroma) {
  if (!Assigned(image)) {
    ReportImageGuard(kSourceImpl, 200, "!r_img.Assigned()");
    return;
  }
  MapSamples(image, luma, chroma);
}

template <class P>
void CIntensityDiagram::Apply(TZQImageData<P>& image) const {
  std::array<uint8_t, 256> luma;
  LumaTable(luma.data());
  TApply(image, luma.data(), 153);
}

// The second diagram acts first: if it maps 10 to 20 and this one maps 20 to 35, byte 10 becomes
// 35. Masking with 0xff keeps the lookup inside the table and reduces results to their low byte.
template <class P>
void CIntensityDiagram::Apply(TZQImageData<P>& image, const CIntensityDiagram& second) const {
  // this[second[b]] as one table.
  std::array<uint8_t, 256> luma;
  for (int i = 0; i < kSize; ++i)
    luma[size_t(i)] = uint8_t(entries_[second.entries_[size_t(i)] & 0xff] & 0xff);
  TApply(image, luma.data(), 248);
}

// Chroma is scaled about its neutral value 128 by 10 * saturation / 1024. With saturation 100,
// byte 228 gives 100000 + 131072 = 231072, shifted to 225. Byte 128 stays 128 for any saturation,
// and saturation 0 maps all chroma to 128.
template <class P>
void CIntensityDiagram::ApplyAndSaturation(TZQImageData<P>& image, int32_t saturation) const {
  std::array<uint8_t, 256> luma, chroma;
  LumaTable(luma.data());
  const uint32_t gain = 10u * static_cast<uint32_t>(saturation);
  for (int i = 0; i < 256; ++i) {
    // 32-bit wrapping product, arithmetic shift.
    const auto v = static_cast<int32_t>(gain * static_cast<uint32_t>(i - 128) + 131072u);
    chroma[size_t(i)] = uint8_t(std::clamp(v >> 10, 0, 255));
  }
  TApplyAndSaturation(image, luma.data(), chroma.data());
}

// The template bodies are in a source file, so other sources can link only against the pixel types
// instantiated below. A new one-byte type needs its own line there.
#define ZQLIB_HISTOGRAM_BYTE_PIXEL(P)                                                       \
  template void CHistogram::Make(const TZQImageData<P>&);                                   \
  template void CHistogram::MakeMasked(const TZQImageData<P>&, const CMask&);               \
  template void CIntensityDiagram::Draw(TZQImageData<P>&, int32_t, int32_t, int32_t) const; \
  template void CHistogram::DrawBars(TZQImageData<P>&, int32_t) const;                      \
  template void CHistogram::Draw(TZQImageData<P>&, int32_t, int32_t, int32_t) const;

#define ZQLIB_HISTOGRAM_SAMPLE(P)                                                           \
  template void CIntensityDiagram::Apply(TZQImageData<P>&) const;                           \
  template void CIntensityDiagram::Apply(TZQImageData<P>&, const CIntensityDiagram&) const; \
  template void CIntensityDiagram::ApplyAndSaturation(TZQImageData<P>&, int32_t) const;

ZQLIB_HISTOGRAM_BYTE_PIXEL(TTGray<unsigned char>)
ZQLIB_HISTOGRAM_BYTE_PIXEL(TBool8)
ZQLIB_HISTOGRAM_SAMPLE(TTYUVBayerBlock<unsigned char>)
ZQLIB_HISTOGRAM_SAMPLE(TTYUYV<unsigned char>)

}  // namespace zqlib
