/*
 * Samples the owner's ground mapping at the corners of a grid, then answers lookups by integer
 * interpolation between those samples. Init or FromCData has to run first, because they size the
 * buffers and bind the raw pointers into them; before that the column count is zero and Map fails.
 * The grid fills at once or in slices that resume from a shared cursor, and the has-data flag ends
 * the filling. One spacing, 16384 divided by the columns, serves both axes.
 */
#include "main/lib/calib/fix_point_helper.h"

#include <limits>

#include "main/lib/calib/calibrator2d.h"
#include "main/platform/tick.h"

namespace zqlib {

namespace {

constexpr int64_t kVirtual = 16384;

int64_t LoadLE64(const uint8_t* p) {
  uint64_t v = 0;
  // Going byte by byte keeps the stored layout independent of the host's byte order and needs no
  // alignment.
  for (int b = 7; b >= 0; --b) v = (v << 8) | p[b];
  return static_cast<int64_t>(v);
}

void StoreLE64(uint8_t* p, int64_t value) {
  auto v = static_cast<uint64_t>(value);
  for (int b = 0; b < 8; ++b, v >>= 8) p[b] = static_cast<uint8_t>(v);
}

// The grid index of a coordinate: (v * dx + bias) / 16384, truncating toward zero.
int64_t GridIndex(int64_t v, int64_t dx, int64_t bias) {
  constexpr int64_t kNear = int64_t{1} << 40;  // |v * dx| < 2^54: 64 bits suffice
  // With 64 columns and no bias, v = 1000 gives 64000 / 16384 = 3; a bias of 8192 gives 72192 /
  // 16384 = 4, the nearest index.
  if (v > -kNear && v < kNear) return (v * dx + bias) / kVirtual;
  return static_cast<int64_t>((static_cast<__int128>(v) * dx + bias) / kVirtual);
}

// a + (b - a) * f / w, truncating, saturated to 64 bits. Exact in 128 bits
// for any point near the image; far-off points go through long double.
int64_t Lerp(int64_t a, int64_t b, __int128 f, int64_t w) {
  constexpr int64_t kSmall = int64_t{1} << 31;  // the product fits 64 bits
  // A difference below 2^32 times an f below 2^31 stays under 2^63. Example: a = 100, b = 200, f =
  // 64, w = 256 gives 125.
  if (a > -kSmall && a < kSmall && b > -kSmall && b < kSmall && f > -kSmall && f < kSmall) {
    return a + (b - a) * static_cast<int64_t>(f) / w;
  }
  const __int128 d = static_cast<__int128>(b) - a;
  const __int128 limit = static_cast<__int128>(1) << 60;
  // With both factors at most 2^60 the product is at most 2^120, which a signed 128-bit integer
  // holds.
  if (d > limit || d < -limit || f > limit || f < -limit) {
    const long double r = static_cast<long double>(a) + static_cast<long double>(d) *
                                                            static_cast<long double>(f) /
                                                            static_cast<long double>(w);
    // The bounds lie just inside the 64-bit range of about 9.223e18, so the cast below cannot
    // overflow.
    if (!(r > -9.2e18L)) return std::numeric_limits<int64_t>::min();
    if (!(r < 9.2e18L)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(r);
  }
  return SaturateTo64(a + d * f / w);
}

}  // namespace

void CCalibratorFixPointHelper::Init(CCalibrator2D* owner, int32_t timeBudgetMs, int32_t dx, int32_t dy) {
  owner_ = owner;
  timeBudgetMs_ = timeBudgetMs;
  // Widening before the multiplication avoids a 32-bit overflow. A grid of 64 x 48 has 3072 cells,
  // so 3072 status bytes and 49152 coordinate bytes; zeroed status bytes mean not computed.
  const size_t cells = dx > 0 && dy > 0 ? static_cast<size_t>(dx) * static_cast<size_t>(dy) : 0;
  config_.coords.Assign(std::make_shared<CBinData>(std::vector<uint8_t>(cells * 16, 0)));
  config_.calc.Assign(std::make_shared<CBinData>(std::vector<uint8_t>(cells, 0)));
  config_.dx.Assign(dx);
  config_.dy.Assign(dy);
  hasData_ = false;
  computedCount_ = 0;
  cursor_ = Cell{};
  BindBuffers();
}

// Must run again whenever either buffer in config_ is replaced, since the raw pointers refer to
// the old one. If a size or buffer is unusable both dimensions become zero, which makes the loops
// and bounds checks stop before a null pointer is read.
void CCalibratorFixPointHelper::BindBuffers() {
  dx_ = config_.dx.Value();
  dy_ = config_.dy.Value();
  if (dx_ <= 0 || dy_ <= 0) dx_ = dy_ = 0;
  const auto& calc = config_.calc.Value();
  const auto& coords = config_.coords.Value();
  status_ =
      calc && calc->buffer != nullptr && calc->Size() != 0 ? calc->buffer->data() + calc->start : nullptr;
  coords_ = coords && coords->buffer != nullptr && coords->Size() != 0
                ? coords->buffer->data() + coords->start
                : nullptr;
  if (status_ == nullptr || coords_ == nullptr) dx_ = dy_ = 0;
}

bool CCalibratorFixPointHelper::StoredGridFits() const {
  const int64_t dx = config_.dx.Value(), dy = config_.dy.Value();
  // More than 16384 columns give cells of width 0, which Map divides by.
  if (dx > kMaxCells) return false;
  const int64_t cells = dx * dy;
  // The upper limit also keeps the 32-bit product that FromCData stores as the computed count from
  // overflowing.
  if (cells < 0 || cells > std::numeric_limits<int32_t>::max()) return false;
  const auto& calc = config_.calc.Value();
  const auto& coords = config_.coords.Value();
  if (!calc || !coords || calc->buffer == nullptr || coords->buffer == nullptr) return false;
  // The sizes and statuses stay as stored: Map reads no cell outside a grid
  // whose buffers hold exactly its cells, and takes any status.
  return calc->Size() == static_cast<size_t>(cells) && coords->Size() == static_cast<size_t>(cells) * 16;
}

bool CCalibratorFixPointHelper::FromCData(const CData& node) {
  config_.FromCData(node);
  if (!StoredGridFits()) {
    Init(owner_, timeBudgetMs_, kColumns, kRows);
    return false;
  }
  BindBuffers();
  // An accepted grid counts as complete whatever its status bytes say, so ComputeSome and
  // ComputeFor leave it alone.
  hasData_ = true;
  computedCount_ = config_.dx.Value() * config_.dy.Value();
  cursor_ = Cell{};
  return true;
}

void CCalibratorFixPointHelper::ToCData(CData& out) {
  if (!hasData_) ComputeAll();
  const CData tree = config_.ToCData(AFairyAccessFilter{0xFFFFFFFFu, 0});
  // Elements are added one at a time so that the keys land directly in out, not under a node of
  // their own.
  for (const CData::Element& e : tree.Elements()) e.value.AddTo(out, nullptr, static_cast<Token>(e.key));
}

CPoint CCalibratorFixPointHelper::CellPoint(int64_t i, int64_t j) const {
  if (dx_ == 0) return CPoint{};
  // Adding half the divisor rounds to the nearest unit: with 100 columns, i = 1 gives 16434 / 100
  // = 164. Rows divide by dx_ too, which keeps the cells square.
  return CPoint{(i * kVirtual + dx_ / 2) / dx_, (j * kVirtual + dx_ / 2) / dx_};
}

uint8_t CCalibratorFixPointHelper::StatusAt(int64_t i, int64_t j) const {
  if (i < 0 || j < 0 || i >= dx_ || j >= dy_) return kNotComputed;
  return status_[j * dx_ + i];
}

CPoint CCalibratorFixPointHelper::CoordsAt(int64_t i, int64_t j) const {
  if (i < 0 || j < 0 || i >= dx_ || j >= dy_) return CPoint{};
  const uint8_t* p = coords_ + (j * dx_ + i) * 16;
  return CPoint{LoadLE64(p), LoadLE64(p + 8)};
}

void CCalibratorFixPointHelper::ComputeCell(const Cell& cell) {
  const int64_t i = cell.i, j = cell.j;
  if (i < 0 || j < 0 || i >= dx_ || j >= dy_) return;
  const CPoint v = CellPoint(i, j);
  const int64_t k = j * dx_ + i;
  config_.calc.MarkChanged();
  // A cell is computed and counted once, so revisiting it cannot end the filling early.
  if (status_[k] != kNotComputed) return;
  if (++computedCount_ >= dx_ * dy_) hasData_ = true;
  status_[k] = owner_ != nullptr && owner_->IsInValidArea(v) ? kInside : kOutside;
  // The position starts at zero so that a defined value is stored without an owner. Cells outside
  // the valid area get coordinates as well; only their status keeps Map from using them.
  CPointF w{0, 0};
  if (owner_ != nullptr) owner_->GroundPosition(w, v);
  config_.coords.MarkChanged();
  // Sixteenths of a metre: 2.5 m is stored as 40, and MapF multiplies by 0.0625 to get back.
  StoreLE64(coords_ + k * 16, RoundHalfUp(w.x * 16));
  StoreLE64(coords_ + k * 16 + 8, RoundHalfUp(w.y * 16));
}

void CCalibratorFixPointHelper::ComputeAll() {
  for (int64_t j = 0; j < dy_; ++j) {
    for (int64_t i = 0; i < dx_; ++i) ComputeCell(Cell{i, j});
  }
}

void CCalibratorFixPointHelper::ComputeSome() {
  if (hasData_) return;
  if (timeBudgetMs_ == -1) {
    ComputeAll();
    return;
  }
  RunFromCursor(timeBudgetMs_);
}

void CCalibratorFixPointHelper::ComputeFor(int32_t ms) {
  if (hasData_) return;
  RunFromCursor(ms);
}

void CCalibratorFixPointHelper::RunFromCursor(int32_t ms) {
  const uint32_t t0 = GetTickCount();
  // Zero and negative budgets other than -1 do no work.
  if (ms <= 0 && ms != -1) return;
  // Without columns the loop would never reach a row end.
  if (dx_ <= 0 || dy_ <= 0) return;
  while (cursor_.j < dy_) {
    ComputeCell(cursor_);
    cursor_.i += 1;
    if (hasData_) return;
    if (cursor_.i >= dx_) {
      cursor_.j += 1;
      cursor_.i = 0;
      // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is still
      // 32 ms. Time is read only at a row end, so a slice can overrun its budget by the rest of a
      // row.
      if (ms != -1 && GetTickCount() - t0 >= static_cast<uint32_t>(ms)) return;
    }
  }
}

bool CCalibratorFixPointHelper::Map(CPoint& out, const CPoint& v) const {
  if (dx_ == 0) return false;
  const int64_t i = GridIndex(v.x, dx_, 0);
  const int64_t j = GridIndex(v.y, dx_, 0);
  // The right and lower neighbours are needed too. With 64 columns the last usable i is 62, so x
  // reaches 16127.
  if (i < 0 || j < 0 || i + 1 >= dx_ || j + 1 >= dy_) return false;
  const int64_t k = j * dx_ + i;
  if (status_[k] == kOutside || status_[k + 1] == kOutside || status_[k + dx_] == kOutside ||
      status_[k + dx_ + 1] == kOutside) {
    return false;
  }
  const int64_t x0 = (i * kVirtual + dx_ / 2) / dx_;
  // Widths come from the same rounding as CellPoint, so the weights match where the samples were
  // taken. They can differ by one: with 100 columns, cells 0 to 2 are 164 wide and cell 3 is 163.
  const int64_t wx = ((i + 1) * kVirtual + dx_ / 2) / dx_ - x0;
  const int64_t y0 = (j * kVirtual + dx_ / 2) / dx_;
  const int64_t wy = ((j + 1) * kVirtual + dx_ / 2) / dx_ - y0;
  const __int128 fx = static_cast<__int128>(v.x) - x0;
  const __int128 fy = static_cast<__int128>(v.y) - y0;
  const CPoint c00 = CoordsAt(i, j), c10 = CoordsAt(i + 1, j);
  const CPoint c01 = CoordsAt(i, j + 1), c11 = CoordsAt(i + 1, j + 1);
  // Interpolates along the upper and lower cell edges first, then between the two results. With 64
  // columns, x = 1000 lies 232 of 256 into cell 3; corner values 160 and 176 give 160 + 14 = 174,
  // or 10.875 m.
  const int64_t topX = Lerp(c00.x, c10.x, fx, wx), topY = Lerp(c00.y, c10.y, fx, wx);
  const int64_t bottomX = Lerp(c01.x, c11.x, fx, wx), bottomY = Lerp(c01.y, c11.y, fx, wx);
  out = CPoint{Lerp(topX, bottomX, fy, wy), Lerp(topY, bottomY, fy, wy)};
  return true;
}

bool CCalibratorFixPointHelper::MapF(CPointF& out, const CPoint& v) const {
  CPoint p;
  if (!Map(p, v)) return false;
  out = CPointF{static_cast<float>(p.x) * 0.0625f, static_cast<float>(p.y) * 0.0625f};
  return true;
}

bool CCalibratorFixPointHelper::IsComputedAt(const CPoint& v) const {
  // A complete grid answers true for every point, even one outside it.
  if (hasData_) return true;
  if (dx_ == 0) return false;
  // The half-cell bias picks the nearest corner, whereas Map truncates to the upper-left corner of
  // the enclosing cell.
  const int64_t i = GridIndex(v.x, dx_, 8192);
  const int64_t j = GridIndex(v.y, dx_, 8192);
  if (i < 0 || j < 0 || i >= dx_ || j >= dy_) return false;
  return StatusAt(i, j) != kNotComputed;
}

}  // namespace zqlib
