/*
 * Represents a mask as one list of half-open pixel runs [start, end) per row, and builds, combines
 * and paints such masks. Polygon sources all pass through BuildFromShapes, where ShapeScanner
 * turns each outline into runs and unites them with the rows so far; images go through ImageRows
 * and SetRows. Set operations first normalise both input rows, because stored rows may hold
 * unsorted, touching or empty runs. Builders and set operations finish with UpdateBounds, and
 * GetRect answers from that result. Overlays demand an image of exactly the mask's size.
 */
#include "main/lib/imgproc/mask.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_base.h"
#include "main/lib/base/fairy/fairy_convert.h"
#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/pixel_types.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/imgproc/mask";
constexpr Token kTokenX = TokenId("X");
constexpr Token kTokenY = TokenId("Y");
constexpr const char* kOverlayText = " CMask: invalid image dimensions for overlay";

// Takes 64-bit sizes so that callers can check a product or an outside value before narrowing it
// to int32.
void CheckSize(int64_t width, int64_t height, const char* function) {
  if (width < 0 || height < 0 || width > std::numeric_limits<int32_t>::max() ||
      height > std::numeric_limits<int32_t>::max()) {
    throw ConstructException("CMask: invalid mask size", function, kSource, __LINE__);
  }
}

// A virtual coordinate scaled by the width (both axes), limited to [0, limit].
int32_t PixelOfVirtual(int64_t v, int32_t width, int32_t limit) {
  // 16384 virtual units span the width, and the result is rounded to the nearest pixel. With width
  // 640, v = 8192 gives 5242880, plus 8192, divided by 16384: pixel 320. Negative values fall into
  // the first case and give 0.
  const int64_t s = v * width;
  const int64_t p = s <= 8191 ? 0 : (s + 8192) / 16384;
  // Callers pass size - 1, which is -1 for an empty mask; the limit is raised to 0 so the result
  // never goes negative.
  return static_cast<int32_t>(std::min<int64_t>(p, std::max(limit, 0)));
}

// std::clamp needs a lower bound not above the upper one, hence the limit of at least 0 when the
// mask has no pixels.
int32_t ClampPixel(int64_t v, int32_t limit) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::max(limit, 0)));
}

// Touching runs fail the test too: {0,5} and {5,8} must first become {0,8}. Starting prevEnd at -1
// lets the first run begin at 0.
bool IsClean(const TMaskRow& row, int32_t width) {
  int64_t prevEnd = -1;
  for (const TMaskRun& r : row) {
    if (r.start < 0 || r.end > width || r.start >= r.end || r.start <= prevEnd) return false;
    prevEnd = r.end;
  }
  return true;
}

// The row as maximal, sorted, non-empty runs inside [0, width): the row itself
// when it is already so, else a normalised copy in scratch.
const TMaskRow& Normalized(const TMaskRow& row, int32_t width, TMaskRow& scratch) {
  // The usual case costs no copy. The result refers to row or to scratch, so neither may change
  // while it is in use.
  if (IsClean(row, width)) return row;
  scratch.clear();
  for (TMaskRun r : row) {
    r.start = std::max(r.start, 0);
    r.end = std::min(r.end, width);
    if (r.start < r.end) scratch.push_back(r);
  }
  // The merge below compares a run only with the last one kept, which works only in order of
  // start.
  std::sort(scratch.begin(), scratch.end(),
            [](const TMaskRun& x, const TMaskRun& y) { return x.start < y.start; });
  // Merges in place; n never passes the run being read. With width 12, {5,9}, {0,5} and {20,10}
  // lose the last run to clipping, are sorted, and end as {0,9}.
  size_t n = 0;
  for (const TMaskRun& r : scratch) {
    if (n > 0 && r.start <= scratch[n - 1].end) {
      scratch[n - 1].end = std::max(scratch[n - 1].end, r.end);
    } else {
      scratch[n++] = r;
    }
  }
  scratch.resize(n);
  return scratch;
}

// Runs must arrive in order of start. A run that touches or overlaps the last one extends it, so
// the output stays maximal.
void AppendMerged(TMaskRow& out, const TMaskRun& r) {
  if (!out.empty() && r.start <= out.back().end) {
    out.back().end = std::max(out.back().end, r.end);
  } else {
    out.push_back(r);
  }
}

// Merges two clean rows by start. {0,4}, {10,12} with {3,6} gives {0,6}, {10,12}.
void UniteClean(const TMaskRow& a, const TMaskRow& b, TMaskRow& out) {
  out.clear();
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The test for an exhausted b comes first, so b[j] is not read past its end.
    if (j == b.size() || (i < a.size() && a[i].start <= b[j].start)) {
      AppendMerged(out, a[i++]);
    } else {
      AppendMerged(out, b[j++]);
    }
  }
}

// Walks both rows together. {0,10} with {2,4}, {8,15} gives {2,4}, {8,10}.
void IntersectClean(const TMaskRow& a, const TMaskRow& b, TMaskRow& out) {
  out.clear();
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const int32_t lo = std::max(a[i].start, b[j].start);
    const int32_t hi = std::min(a[i].end, b[j].end);
    if (lo < hi) AppendMerged(out, TMaskRun{lo, hi});
    // The run that ends first cannot meet any later run of the other row, so it is the one to
    // leave behind. On equal ends b advances, and the finished run of a gives no further overlap.
    if (a[i].end < b[j].end) {
      ++i;
    } else {
      ++j;
    }
  }
}

// Kept across rows so that their storage is reused. The result is separate from both inputs
// because the output row may be one of them.
struct RowScratch {
  TMaskRow a, b, result;
};

template <class Op>
void CombineRow(TMaskRow& out, const TMaskRow& a, const TMaskRow& b, int32_t width, Op op, RowScratch& s) {
  op(Normalized(a, width, s.a), Normalized(b, width, s.b), s.result);
  // Both inputs are read; the output may be either of them. The old output
  // storage becomes the next row's scratch.
  out.swap(s.result);
}

// Row y of the output depends only on row y of the inputs, so out may be the same array as a or b.
template <class Op>
void CombineRows(TMaskRow* out, const TMaskRow* a, const TMaskRow* b, int32_t count, int32_t width, Op op) {
  RowScratch s;
  for (int32_t y = 0; y < count; ++y) CombineRow(out[y], a[y], b[y], width, op, s);
}

// The crossings of one edge, one per row it covers (rows in [0, rows)):
// trunc(i x slope + x0 + 0.5) in single precision, i counted from the upper
// end. Horizontal edges and the lower end row add nothing.
template <class Emit>
void EdgeCrossings(TMaskVertex a, TMaskVertex b, int64_t rows, Emit emit) {
  const int32_t top = std::min(a.y, b.y);
  const int32_t bottom = std::max(a.y, b.y);
  if (top == bottom) return;
  // The differences are taken in 64 bits to avoid overflow, and the divisor is not zero since
  // horizontal edges have returned. Swapping the ends changes both signs, so the slope is the same
  // in either direction.
  const float slope = static_cast<float>(int64_t(a.x) - b.x) / static_cast<float>(int64_t(a.y) - b.y);
  // The x of the upper end: with a positive slope x grows downwards, so the upper end has the
  // smaller x, otherwise the larger. Edge (0,0)-(10,4) has slope 2.5 and crosses rows 0 to 3 at 0,
  // 3, 5 and 8.
  const float x0 = static_cast<float>(slope > 0 ? std::min(a.x, b.x) : std::max(a.x, b.x));
  for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(bottom, rows); ++y) {
    // Counted from the unclipped top, so skipping rows above the mask does not shift the
    // crossings.
    const float i = static_cast<float>(y - top);
    emit(y, SaturatingTrunc<int32_t>(static_cast<double>(i * slope + x0 + 0.5f)));
  }
}

// The even-odd fill of one shape united into the accumulated rows. The fan of
// triangles adds every inner diagonal twice with the same crossings, which
// cancel in the even-odd pairing, so the outline's edges alone give the same
// pixels; sorting them per row by counting keeps this free of allocations.
class ShapeScanner {
 public:
  // Vertices must already be clamped to the mask: top is used as a row index without a check.
  // Fewer than three vertices, or all on one row, add nothing.
  void Unite(const std::vector<TMaskVertex>& v, std::vector<TMaskRow>& acc, int32_t width) {
    if (v.size() < 3) return;
    int32_t top = v[0].y, bottom = v[0].y;
    for (const TMaskVertex& p : v) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    if (top == bottom) return;
    const auto rows = static_cast<int64_t>(acc.size());
    crossings_.clear();
    const auto emit = [this](int64_t y, int32_t x) { crossings_.push_back({x, static_cast<int32_t>(y)}); };
    for (size_t i = 0; i + 1 < v.size(); ++i) EdgeCrossings(v[i], v[i + 1], rows, emit);
    // The closing edge from the last vertex back to the first. Without it rows could have an odd
    // number of crossings.
    EdgeCrossings(v[0], v.back(), rows, emit);

    const size_t span = size_t(bottom - top);
    // One slot more than there are rows, so starts_[r + 1] also ends the last row.
    starts_.assign(span + 1, 0);
    for (const TMaskVertex& c : crossings_) ++starts_[size_t(c.y - top)];
    size_t sum = 0;
    // Turns counts into start offsets: counts 2, 0, 4 and the spare 0 become 0, 2, 2, 6.
    for (size_t& s : starts_) {
      const size_t n = s;
      s = sum;
      sum += n;
    }
    xs_.resize(crossings_.size());
    // fill_ moves forward as crossings are placed, while starts_ keeps the row limits needed
    // below.
    fill_ = starts_;
    for (const TMaskVertex& c : crossings_) xs_[fill_[size_t(c.y - top)]++] = c.x;

    for (size_t r = 0; r < span; ++r) {
      int32_t* first = xs_.data() + starts_[r];
      int32_t* last = xs_.data() + starts_[r + 1];
      if (first == last) continue;
      std::sort(first, last);
      runs_.clear();
      // Even-odd pairing: sorted crossings 2, 5, 9, 12 give runs [2,5) and [9,12). Equal crossings
      // enclose no pixel and are dropped.
      for (int32_t* c = first; c + 1 < last; c += 2) {
        if (c[0] < c[1]) runs_.push_back(TMaskRun{c[0], c[1]});
      }
      TMaskRow& row = acc[size_t(top) + r];
      // Pairs such as 2, 5 and 5, 9 touch, and CombineRow normalises them to {2,9} before uniting.
      // The row is both input and output, which CombineRow allows.
      CombineRow(row, row, runs_, width, UniteClean, scratch_);
    }
  }

 private:
  std::vector<TMaskVertex> crossings_;  // (x, row)
  std::vector<size_t> starts_, fill_;
  std::vector<int32_t> xs_;
  TMaskRow runs_;
  RowScratch scratch_;
};

// The runs of one image row's non-zero bytes, scaled by factor.
void AppendImageRuns(const uint8_t* row, int32_t dx, int32_t factor, TMaskRow& out) {
  // Bytes 0 1 1 0 1 with factor 2 give {2,6}, {8,10}. At least one zero byte separates two runs,
  // so the row comes out sorted and clean. The caller makes sure that dx * factor fits int32.
  int32_t x = 0;
  while (x < dx) {
    while (x < dx && row[x] == 0) ++x;
    // Reached after trailing zeros, which would otherwise add an empty run.
    if (x == dx) break;
    const int32_t first = x;
    while (x < dx && row[x] != 0) ++x;
    out.push_back(TMaskRun{first * factor, x * factor});
  }
}

template <class P>
std::vector<TMaskRow> ImageRows(const TZQImageData<P>& image, int32_t factor) {
  static_assert(sizeof(P) == 1, "one-byte pixels only");
  const int32_t dx = std::max(image.dx, 0);
  const int32_t dy = std::max(image.dy, 0);
  std::vector<TMaskRow> rows(static_cast<size_t>(dy) * static_cast<size_t>(factor));
  for (int32_t y = 0; y < dy; ++y) {
    const auto* src = reinterpret_cast<const uint8_t*>(image.data + int64_t(y) * image.stride);
    TMaskRow& first = rows[static_cast<size_t>(y) * factor];
    AppendImageRuns(src, dx, factor, first);
    // Vertical scaling repeats the finished row, so the image row is scanned once.
    for (int32_t k = 1; k < factor; ++k) rows[static_cast<size_t>(y) * factor + k] = first;
  }
  return rows;
}

// Fills [from, to) of a row of samples with one sample value.
template <class P>
void FillSamples(P* row, int32_t from, int32_t to, const P& value) {
  // Requires from < to; the callers test this, since a negative length would become a huge size_t.
  if constexpr (sizeof(P) == 1) {
    std::memset(row + from, *reinterpret_cast<const uint8_t*>(&value), size_t(to - from));
  } else {
    std::fill(row + from, row + to, value);
  }
}

template <class P>
P SampleOf(uint8_t c0, uint8_t c1, uint8_t c2) {
  static_assert(sizeof(P) == 4, "four-byte samples only");
  // The fourth byte is always 0. Painting writes whole samples, so that byte of a covered pixel is
  // cleared too.
  const uint8_t bytes[4] = {c0, c1, c2, 0};
  P p;
  std::memcpy(&p, bytes, sizeof(P));
  return p;
}

template <class P>
P ByteSample(uint8_t v) {
  static_assert(sizeof(P) == 1, "one-byte pixels only");
  P p;
  std::memcpy(&p, &v, 1);
  return p;
}

// Clips to the width again. Order and overlap of runs do not matter here, as they all write the
// same value.
template <class P>
void PaintRuns(const std::vector<TMaskRow>& rows, int32_t width, TZQImageData<P>& image, const P& value) {
  for (size_t y = 0; y < rows.size(); ++y) {
    P* dst = image.Row(static_cast<int32_t>(y));
    for (const TMaskRun& r : rows[y]) {
      const int32_t from = std::max(r.start, 0);
      const int32_t to = std::min(r.end, width);
      if (from < to) FillSamples(dst, from, to, value);
    }
  }
}

// Paints the complement without building it, which relies on runs sorted by start. With width 10,
// {2,4} and {7,10} leave [0,2) and [4,7) to paint; a row without runs is painted whole.
template <class P>
void PaintGaps(const std::vector<TMaskRow>& rows, int32_t width, TZQImageData<P>& image, const P& value) {
  for (size_t y = 0; y < rows.size(); ++y) {
    P* dst = image.Row(static_cast<int32_t>(y));
    int32_t prevEnd = 0;
    for (const TMaskRun& r : rows[y]) {
      const int32_t to = std::min(r.start, width);
      if (prevEnd < to) FillSamples(dst, prevEnd, to, value);
      // Clamped so that the next gap and the tail start inside the row.
      prevEnd = std::clamp(r.end, 0, width);
    }
    if (prevEnd < width) FillSamples(dst, prevEnd, width, value);
  }
}

}  // namespace

CMask::CMask(int32_t width, int32_t height, const CData& shapes) { FromCData(width, height, shapes); }

// Moving copies the plain numbers, so the source is reset explicitly; otherwise it would keep a
// size that no longer matches its rows.
CMask::CMask(CMask&& other) noexcept
    : rows_(std::move(other.rows_)), height_(other.height_), width_(other.width_), bounds_(other.bounds_) {
  other.rows_.clear();
  other.height_ = 0;
  other.width_ = 0;
  other.bounds_ = CIntRect{};
}

CMask& CMask::operator=(CMask&& other) noexcept {
  // Without this test a self-move would go on to clear its own rows.
  if (this != &other) {
    rows_ = std::move(other.rows_);
    height_ = other.height_;
    width_ = other.width_;
    bounds_ = other.bounds_;
    other.rows_.clear();
    other.height_ = 0;
    other.width_ = 0;
    other.bounds_ = CIntRect{};
  }
  return *this;
}

template <class P>
CMask::CMask(const TZQImageData<P>& image) {
  SetRows(std::max(image.dx, 0), std::max(image.dy, 0), ImageRows(image, 1));
}

void CMask::Reset(int32_t width, int32_t height) {
  // Cleared before resizing, because resize alone would keep the runs of rows that already exist.
  // The height must have passed CheckSize.
  rows_.clear();
  rows_.resize(static_cast<size_t>(height));
  width_ = width;
  height_ = height;
  bounds_ = CIntRect{};
}

// Common path of the polygon sources: forEachShape hands over one vertex list at a time. Rows are
// gathered in all and swapped in at the end, so an exception from a shape source leaves an empty
// mask of the new size.
template <class Shapes>
void CMask::BuildFromShapes(int32_t width, int32_t height, const Shapes& forEachShape) {
  CheckSize(width, height, "FromPolygons");
  Reset(width, height);
  std::vector<TMaskRow> all(static_cast<size_t>(height));
  ShapeScanner scanner;
  bool anyVertex = false;
  forEachShape([&](const std::vector<TMaskVertex>& v) {
    anyVertex = anyVertex || !v.empty();
    scanner.Unite(v, all, width);
  });
  rows_.swap(all);
  // A source without any vertex selects the whole mask, as the complement of empty rows is
  // {0,width}. A shape of one or two vertices counts as a vertex but covers nothing, so it alone
  // leaves the mask empty.
  if (!anyVertex) ComplementRows(rows_.data(), rows_.data(), height_, width_);
  UpdateBounds();
}

// Points are clamped, not clipped, so parts outside the mask collapse onto its border, and the
// scanner gets the row range it requires.
void CMask::FromPolygons(int32_t width, int32_t height, const std::list<CPolygon>& polygons) {
  std::vector<TMaskVertex> v;
  BuildFromShapes(width, height, [&](const auto& shape) {
    for (const CPolygon& polygon : polygons) {
      v.clear();
      for (const CPoint& p : polygon.Points())
        v.push_back({ClampPixel(p.x, width - 1), ClampPixel(p.y, height - 1)});
      shape(v);
    }
  });
}

void CMask::FromPolygon(int32_t width, int32_t height, const CPolygon& polygon) {
  FromPolygons(width, height, std::list<CPolygon>{polygon});
}

namespace {

void VirtualPairs(const CData::ShortArray& xy, int32_t width, int32_t height, int line,
                  std::vector<TMaskVertex>& v) {
  // An odd count is reported but not fatal; the loop below then ignores the last value.
  if (xy.size() % 2 != 0) ReportFairyAssertion(kSource, line, "data.size() % 2 == 0");
  v.clear();
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    v.push_back({PixelOfVirtual(xy[i], width, width - 1), PixelOfVirtual(xy[i + 1], width, height - 1)});
  }
}

}  // namespace

// Element 0 fixes the kind for the whole tree: arrays of virtual x, y pairs, or nodes whose
// children carry X and Y. A missing coordinate counts as 0. Mixed kinds and null contents throw,
// with the index of the offending element or point.
void CMask::FromCData(int32_t width, int32_t height, const CData& shapes) {
  std::vector<TMaskVertex> v;
  BuildFromShapes(width, height, [&](const auto& shape) {
    // Returning without a shape makes BuildFromShapes select the whole mask.
    if (shapes.GetCount() == 0) return;
    const uint16_t kind = shapes.GetElement(0).value.GetType();
    if (kind != CData::kShortArray && kind != CData::kNode) throw CDataException(uint64_t{0});
    for (size_t i = 0; i < shapes.GetCount(); ++i) {
      const CData::Value& e = shapes.GetElement(i).value;
      if (e.GetType() != kind) throw CDataException(uint64_t{i});
      if (kind == CData::kShortArray) {
        if (e.GetShortArray() == nullptr) throw CDataException(uint64_t{i});
        VirtualPairs(*e.GetShortArray(), width, height, 348, v);
      } else {
        const CData* points = e.GetNode();
        if (points == nullptr) throw CDataException(uint64_t{i});
        v.clear();
        for (size_t k = 0; k < points->GetCount(); ++k) {
          const CData::Value& pv = points->GetElement(k).value;
          if (pv.GetType() != CData::kNode || pv.GetNode() == nullptr) throw CDataException(uint64_t{k});
          const CData& point = *pv.GetNode();
          v.push_back({PixelOfVirtual(point.GetInt(kTokenX, 0), width, width - 1),
                       PixelOfVirtual(point.GetInt(kTokenY, 0), width, height - 1)});
        }
      }
      shape(v);
    }
  });
}

void CMask::FromMaskArray(int32_t width, int32_t height, const CMaskArray& shapes) {
  std::vector<TMaskVertex> v;
  BuildFromShapes(width, height, [&](const auto& shape) {
    for (const std::vector<short>& xy : shapes.Value()) {
      VirtualPairs(xy, width, height, 294, v);
      shape(v);
    }
  });
}

// Each source pixel becomes a factor x factor block. The scaled size is computed in 64 bits and
// checked before ImageRows multiplies run ends in 32 bits.
template <class P>
void CMask::FromScaledImage(const TZQImageData<P>& image, int32_t factor) {
  if (factor < 1)
    throw ConstructException("CMask::FromScaledImage: invalid scale factor", "FromScaledImage", kSource,
                             __LINE__);
  const int64_t width = int64_t(std::max(image.dx, 0)) * factor;
  const int64_t height = int64_t(std::max(image.dy, 0)) * factor;
  CheckSize(width, height, "FromScaledImage");
  SetRows(static_cast<int32_t>(width), static_cast<int32_t>(height), ImageRows(image, factor));
}

// Order, overlap and empty runs are kept as given, and readers have to cope with them. The new
// rows are complete before the swap, so a rejected call leaves the mask unchanged.
void CMask::SetRows(int32_t width, int32_t height, const std::vector<TMaskRow>& rows) {
  CheckSize(width, height, "SetRows");
  if (rows.size() != static_cast<size_t>(height)) {
    throw ConstructException("CMask::SetRows: row count differs from the height", "SetRows", kSource,
                             __LINE__);
  }
  // Every run is kept, its ends brought into [0, width]: a run past the row
  // would be painted and combined outside it.
  std::vector<TMaskRow> fresh(rows.size());
  for (size_t y = 0; y < rows.size(); ++y) {
    fresh[y].reserve(rows[y].size());
    for (TMaskRun r : rows[y]) {
      r.start = std::clamp(r.start, 0, width);
      r.end = std::clamp(r.end, 0, width);
      fresh[y].push_back(r);
    }
  }
  rows_.swap(fresh);
  width_ = width;
  height_ = height;
  UpdateBounds();
}

// Empties the rows but keeps their number and the mask's size.
void CMask::Clear() {
  for (TMaskRow& row : rows_) row.clear();
}

// The source may be this mask: ComplementRows finishes a row before replacing it. An empty source
// throws before anything changes.
void CMask::Invert(const CMask& source) {
  if (source.height_ < 1 || source.rows_.empty()) {
    throw ConstructException("CMask::Invert: input mask is empty", "Invert", kSource, 809);
  }
  // Sized to the source, so no row is read or written past either mask.
  if (this != &source) rows_.resize(source.rows_.size());
  height_ = source.height_;
  width_ = source.width_;
  ComplementRows(rows_.data(), source.rows_.data(), height_, width_);
  UpdateBounds();
}

// Shared frame of Intersect and Unite. Both size checks come before any change, so a mismatch
// leaves this mask as it was. Either input may be this mask, since the step works row by row.
void CMask::Combine(const CMask& a, const CMask& b, const char* function, int widthLine, RowStep step) {
  const std::string name = std::string("CMask::") + function;
  if (a.width_ != b.width_) {
    throw ConstructException(name + ": input mask widths mismatch", function, kSource, widthLine);
  }
  if (a.height_ != b.height_) {
    throw ConstructException(name + ": input mask rowcounts mismatch", function, kSource, widthLine + 3);
  }
  const int32_t width = a.width_, height = a.height_;
  if (rows_.size() != a.rows_.size()) {
    // Neither input is this mask here: their rows differ in number.
    rows_.clear();
    rows_.resize(a.rows_.size());
  }
  width_ = width;
  height_ = height;
  step(rows_.data(), a.rows_.data(), b.rows_.data(), height, width);
  UpdateBounds();
}

void CMask::Intersect(const CMask& a, const CMask& b) { Combine(a, b, "Intersect", 772, IntersectRows); }

void CMask::Unite(const CMask& a, const CMask& b) { Combine(a, b, "Unite", 788, UniteRows); }

void CMask::Unite(const CMask& other) {
  const CMask copy(*this);
  Unite(copy, other);
}

void CMask::UniteRows(TMaskRow* out, const TMaskRow* a, const TMaskRow* b, int32_t count, int32_t width) {
  CombineRows(out, a, b, count, width, UniteClean);
}

void CMask::IntersectRows(TMaskRow* out, const TMaskRow* a, const TMaskRow* b, int32_t count, int32_t width) {
  CombineRows(out, a, b, count, width, IntersectClean);
}

// Writes the gaps before, between and after the runs. With width 10, {2,5} becomes {0,2}, {5,10}.
// A run at the border gives an empty run such as {0,0}, which is kept; CountPixels, painting and
// normalising pass over it.
void CMask::ComplementRows(TMaskRow* out, const TMaskRow* source, int32_t count, int32_t width) {
  TMaskRow result;
  for (int32_t y = 0; y < count; ++y) {
    const TMaskRow& src = source[y];
    result.clear();
    int32_t prevEnd = 0;
    for (const TMaskRun& r : src) {
      result.push_back(TMaskRun{prevEnd, r.start});
      prevEnd = r.end;
    }
    result.push_back(TMaskRun{prevEnd, width});
    // The swap comes after src has been read, which allows out and source to be the same array.
    out[y].swap(result);
  }
}

// crossings has one list per row, and its size limits the rows that EdgeCrossings emits, so the
// index is in range.
void CMask::AddTriangleCrossings(TMaskCrossings& crossings, TMaskVertex p0, TMaskVertex p1, TMaskVertex p2) {
  const auto emit = [&crossings](int64_t y, int32_t x) { crossings[static_cast<size_t>(y)].push_back(x); };
  const auto rows = static_cast<int64_t>(crossings.size());
  EdgeCrossings(p0, p1, rows, emit);
  EdgeCrossings(p1, p2, rows, emit);
  EdgeCrossings(p0, p2, rows, emit);
}

// Splits the polygon into a fan around vertex 0: a quad gives triangles 0-1-2 and 0-2-3. The
// shared diagonal adds its crossings twice, so they cancel in the pairing. crossings must come in
// empty, and rows needs as many entries; runs are appended to what rows already holds.
void CMask::RasterizePolygon(const std::vector<TMaskVertex>& vertices, TMaskCrossings& crossings,
                             TMaskRow* rows) {
  if (vertices.size() < 3) return;
  for (size_t k = 1; k + 1 < vertices.size(); ++k) {
    AddTriangleCrossings(crossings, vertices[0], vertices[k], vertices[k + 1]);
  }
  for (size_t y = 0; y < crossings.size(); ++y) {
    std::vector<int32_t>& c = crossings[y];
    if (c.empty()) continue;
    std::sort(c.begin(), c.end());
    for (size_t i = 0; i + 1 < c.size(); i += 2) rows[y].push_back(TMaskRun{c[i], c[i + 1]});
    // Emptied for the next polygon, with its storage kept.
    c.clear();
  }
}

void CMask::UpdateBounds() {
  // Starts from a reversed rectangle, so the first run sets all four sides. Runs {2,5} in row 3
  // and {1,4} in row 6 give left 1, top 3, right 5 and bottom 7; the last two are exclusive.
  int64_t left = width_, top = height_, right = 0, bottom = 0;
  for (int32_t y = 0; y < static_cast<int32_t>(rows_.size()); ++y) {
    const TMaskRow& row = rows_[static_cast<size_t>(y)];
    if (row.empty()) continue;
    top = std::min<int64_t>(top, y);
    bottom = y + 1;
    for (const TMaskRun& r : row) {
      left = std::min<int64_t>(left, r.start);
      right = std::max<int64_t>(right, r.end);
    }
  }
  // In a mask that has rows but no runs, bottom stays 0 and top stays the height, which gives the
  // empty rectangle.
  bounds_ = (bottom < top || right < left) ? CIntRect{} : CIntRect{left, top, right, bottom};
}

// The reference is to the stored row and ends with the next change to the mask's rows.
const TMaskRow& CMask::GetRow(int32_t i) const {
  if (i < 0 || i >= height_ || static_cast<size_t>(i) >= rows_.size()) {
    throw ConstructException("CMask::GetRow: row index out of range", "GetRow", kSource, __LINE__);
  }
  return rows_[static_cast<size_t>(i)];
}

uint32_t CMask::CountPixels() const {
  // Runs are summed one by one, so overlapping runs given to SetRows count their shared pixels
  // twice.
  uint32_t sum = 0;
  for (const TMaskRow& row : rows_) {
    for (const TMaskRun& r : row) {
      // A backwards run (given to SetRows, or made by complementing unsorted
      // runs) covers nothing: its negative length would be taken off the sum.
      if (r.end > r.start) sum += static_cast<uint32_t>(r.end - r.start);
    }
  }
  return sum;
}

TImageRect CMask::GetRect() const {
  return TImageRect{bounds_.left, bounds_.top, bounds_.right - bounds_.left, bounds_.bottom - bounds_.top};
}

// The painting loops take their row count from the mask and do not check it against the image, so
// the sizes must agree exactly.
template <class P>
void CMask::CheckOverlay(const TZQImageData<P>& image, const char* function, int line) const {
  if (image.dx != width_ || image.dy != height_)
    throw ConstructException(kOverlayText, function, kSource, line);
}

template <class P>
void CMask::Overlay(TZQImageData<P>& image, uint8_t value) const {
  CheckOverlay(image, "Overlay", 646);
  PaintRuns(rows_, width_, image, ByteSample<P>(value));
}

template <class P>
void CMask::Overlay(TZQImageData<P>& image) const {
  CheckOverlay(image, "Overlay", 676);
  PaintRuns(rows_, width_, image, ByteSample<P>(0));
}

template <class P>
void CMask::Overlay(TZQImageData<P>& image, uint8_t c0, uint8_t c1, uint8_t c2) const {
  CheckOverlay(image, "Overlay", 661);
  PaintRuns(rows_, width_, image, SampleOf<P>(c0, c1, c2));
}

template <class P>
void CMask::OverlayInverse(TZQImageData<P>& image, uint8_t value) const {
  CheckOverlay(image, "OverlayInverse", 733);
  PaintGaps(rows_, width_, image, ByteSample<P>(value));
}

template <class P>
void CMask::OverlayInverse(TZQImageData<P>& image) const {
  CheckOverlay(image, "OverlayInverse", 753);
  PaintGaps(rows_, width_, image, ByteSample<P>(0));
}

template <class P>
void CMask::OverlayInverse(TZQImageData<P>& image, uint8_t c0, uint8_t c1, uint8_t c2) const {
  CheckOverlay(image, "OverlayInverse", 713);
  PaintGaps(rows_, width_, image, SampleOf<P>(c0, c1, c2));
}

// Scales the mask to the image by picking one mask row per image row. Covered pixels are set to
// 255 and the others are left alone, so the caller provides the background.
void CMask::DrawScaled(TCImageX<unsigned char, long long>& image) const {
  const long long w = image.Dx();
  const long long h = image.Dy();
  if (w <= 0 || h <= 0 || height_ <= 0 || width_ <= 0 || rows_.empty()) return;
  // Source rows per image row with 16 fractional bits. A mask of 100 rows drawn on 50 gives step
  // 131072, and image row 10 reads mask row 1310720 >> 16 = 20.
  const long long step = (static_cast<long long>(height_) * 65536) / h;
  long long acc = 0;
  for (long long i = 0; i < h; ++i, acc += step) {
    const size_t source = std::min(static_cast<size_t>(acc >> 16), rows_.size() - 1);
    unsigned char* row = image.GetWritePtr() + i * image.Stride();
    for (const TMaskRun& r : rows_[source]) {
      // Run ends are scaled in 64 bits and rounded down. From width 200 to 100, {50,120} becomes
      // {25,60}; a run that shrinks to nothing is skipped.
      const long long from = std::clamp<long long>(r.start * w / width_, 0, w);
      const long long to = std::clamp<long long>(r.end * w / width_, 0, w);
      if (from < to) std::memset(row + from, 255, size_t(to - from));
    }
  }
}

void ReadMaskPolygons(std::list<CPolygon>& polygons, const CData& node, int32_t width, int32_t height) {
  ReadPolygonArraysVirtual(polygons, node, width);
  // Without polygons a frame through the corner pixels is added, so the list is never empty on
  // return.
  if (polygons.empty()) {
    CPolygon frame;
    frame.SetPoints(std::vector<CPoint>{{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}});
    polygons.push_back(frame);
  }
}

// The mask is cleared before the size is checked, so a rejected size leaves it without runs. The
// node's polygons are then scaled to the given size and rasterised by FromPolygons.
void MaskFromCData(CMask& mask, const CData& node, const TMaskSize& size) {
  mask.Clear();
  CheckSize(size.width, size.height, "MaskFromCData");
  const auto width = static_cast<int32_t>(size.width);
  const auto height = static_cast<int32_t>(size.height);
  std::list<CPolygon> polygons;
  ReadMaskPolygons(polygons, node, width, height);
  mask.FromPolygons(width, height, polygons);
}

// The template members are defined in this source file, so other sources can use only the pixel
// types instantiated below. One-byte types get the image builders and single-value overlays,
// four-byte samples the three-component overlays.
#define ZQLIB_MASK_BYTE_PIXEL(P)                                         \
  template CMask::CMask(const TZQImageData<P>&);                         \
  template void CMask::FromScaledImage(const TZQImageData<P>&, int32_t); \
  template void CMask::Overlay(TZQImageData<P>&, uint8_t) const;         \
  template void CMask::Overlay(TZQImageData<P>&) const;                  \
  template void CMask::OverlayInverse(TZQImageData<P>&, uint8_t) const;  \
  template void CMask::OverlayInverse(TZQImageData<P>&) const;

#define ZQLIB_MASK_QUAD_PIXEL(P)                                                   \
  template void CMask::Overlay(TZQImageData<P>&, uint8_t, uint8_t, uint8_t) const; \
  template void CMask::OverlayInverse(TZQImageData<P>&, uint8_t, uint8_t, uint8_t) const;

ZQLIB_MASK_BYTE_PIXEL(TTGray<unsigned char>)
ZQLIB_MASK_BYTE_PIXEL(TBool8)
ZQLIB_MASK_QUAD_PIXEL(TTRGB<unsigned char>)
ZQLIB_MASK_QUAD_PIXEL(TTYUV<unsigned char>)
ZQLIB_MASK_QUAD_PIXEL(TTYUYV<unsigned char>)
ZQLIB_MASK_QUAD_PIXEL(TTUYVY<unsigned char>)

}  // namespace zqlib
