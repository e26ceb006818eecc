// Demosaicing of the two Bayer formats. RGBBAYER rows alternate G R / B G
// counted from the image's first sample; a YUVBAYERBLOCK sample holds the
// luma of its top-left and bottom-right pixels and one U and V.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "main/lib/base/image_error.h"
#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/convert_vector.h"
#include "main/target/windll/image_convert/image_convert.h"

namespace zqlib {

// Writes interior pixels only: the outermost rows and columns keep what dst held, because the
// averages need all eight neighbours. A sample's own colour is taken as it is; the other two are
// averaged from the nearest samples of that colour, rounding down.
void Convert(ImgData<PxRGB>& dst, const ImgData<PxRGBBayer>& src) {
  const int32_t dx = std::min(src.dx, dst.dx);
  const int32_t dy = std::min(src.dy, dst.dy);
  if (dx <= 2 || dy <= 2) return;
  for (int32_t y = 1; y <= dy - 2; ++y) {
    const PxRGBBayer* a = src.Row(y - 1);
    const PxRGBBayer* c = src.Row(y);
    const PxRGBBayer* b = src.Row(y + 1);
    PxRGB* d = dst.Row(y);
    const bool grRow = (y & 1) == 0;
    // A true result means the row is finished; otherwise the scalar loop below writes it.
    if (vec::BayerRowToRgb(&a->c, &c->c, &b->c, grRow, &d->b, dx)) continue;
    for (int32_t x = 1; x <= dx - 2; ++x) {
      const int32_t here = c[x].c;
      const int32_t horiz2 = (c[x - 1].c + c[x + 1].c) >> 1;
      const int32_t vert2 = (a[x].c + b[x].c) >> 1;
      const int32_t cross4 = (c[x - 1].c + c[x + 1].c + a[x].c + b[x].c) >> 2;
      const int32_t diag4 = (a[x - 1].c + a[x + 1].c + b[x - 1].c + b[x + 1].c) >> 2;
      int32_t r, g, bl;
      // Parity is taken from the absolute position. At y = 2, x = 2 the sample is G, with R left
      // and right and B above and below; at x = 3 it is R, with G on the four sides and B on the
      // diagonals.
      const bool evenX = (x & 1) == 0;
      if (grRow && evenX) {  // G of a GR row
        g = here, r = horiz2, bl = vert2;
      } else if (grRow) {  // R
        r = here, g = cross4, bl = diag4;
      } else if (evenX) {  // B
        bl = here, g = cross4, r = diag4;
      } else {  // G of a BG row
        g = here, bl = horiz2, r = vert2;
      }
      d[x].b = uint8_t(bl);
      d[x].g = uint8_t(g);
      d[x].r = uint8_t(r);
    }
  }
}

namespace {

struct RGBTriple {
  int32_t r, g, b;
};

// One output row of RGBBAYER -> YUYV over pixels [0, w), w a multiple of 4.
class BayerRow {
 public:
  // vr receives the rounded vertical averages of the row, w entries.
  BayerRow(const uint8_t* above, const uint8_t* cur, const uint8_t* below, bool grRow, int32_t w, int16_t* vr)
      : c_(cur), vr_(vr), gr_(grRow) {
    // Averaging above and below once per row lets several pixels reuse the result. The 1 rounds
    // halves up: 10 and 13 give 12.
    for (int32_t x = 0; x < w; ++x) vr[x] = int16_t((above[x] + below[x] + 1) >> 1);
  }

  int32_t C(int32_t x) const { return c_[x]; }
  int32_t Vr(int32_t x) const { return vr_[x]; }

  // Needs x - 1 and x + 1 inside the row, so it serves only pixels away from the ends. Vr(x)
  // already averages two samples and therefore counts twice in the cross average: C of 10 and 20
  // with Vr 16 gives (10 + 20 + 32 + 2) >> 2 = 16.
  RGBTriple Middle(int32_t x) const {
    const bool evenX = (x & 1) == 0;
    if (gr_ && evenX) return {(C(x - 1) + C(x + 1) + 1) >> 1, C(x), Vr(x)};
    if (gr_) return {C(x), (C(x - 1) + C(x + 1) + 2 * Vr(x) + 2) >> 2, (Vr(x - 1) + Vr(x + 1) + 1) >> 1};
    if (evenX) return {(Vr(x - 1) + Vr(x + 1) + 1) >> 1, (C(x - 1) + C(x + 1) + 2 * Vr(x) + 2) >> 2, C(x)};
    return {Vr(x), C(x), (C(x - 1) + C(x + 1) + 1) >> 1};
  }

  // The four pixels of an edge group starting at x0.
  void Edge(int32_t x0, RGBTriple out[4]) const {
    // Reads nothing outside columns x0 to x0 + 3, so it works at either end of the row. A colour
    // with a sample on one side only is taken from that column. x0 must be even, because the
    // layout assumes the group starts on G in a GR row or B in a BG row.
    int32_t c[4], m[4];
    for (int32_t k = 0; k < 4; ++k) c[k] = C(x0 + k), m[k] = Vr(x0 + k);
    if (gr_) {
      out[0] = {c[1], c[0], m[0]};
      out[1] = {c[1], (c[0] + c[2] + 2 * m[1]) >> 2, (m[0] + m[2]) >> 1};
      out[2] = {(c[1] + c[3]) >> 1, c[2], m[2]};
      out[3] = {c[3], m[3], m[2]};
    } else {
      out[0] = {m[1], m[0], c[0]};
      out[1] = {m[1], c[1], (c[0] + c[2]) >> 1};
      out[2] = {(m[1] + m[3]) >> 1, (2 * m[2] + c[1] + c[3]) >> 2, c[2]};
      out[3] = {m[3], c[3], c[2]};
    }
  }

  // The last two pixels of a row of width 4k + 2, as one colour.
  RGBTriple LastPair(int32_t x) const {
    // Uses these two columns alone, since none follows them; x must be even, as in Edge.
    if (gr_) return {C(x + 1), C(x), Vr(x)};
    return {Vr(x + 1), C(x + 1), C(x)};
  }

 private:
  const uint8_t* c_;
  const int16_t* vr_;
  bool gr_;
};

int32_t Luma(const RGBTriple& p) { return LumaOfRGB(p.r, p.g, p.b); }
int32_t U(const RGBTriple& p) { return UOfRGB(p.r, p.g, p.b); }
int32_t V(const RGBTriple& p) { return VOfRGB(p.r, p.g, p.b); }

void EdgeGroup(const BayerRow& row, int32_t x0, PxYUYV* out) {
  RGBTriple p[4];
  row.Edge(x0, p);
  for (int32_t s = 0; s < 2; ++s) {
    const RGBTriple& l = p[2 * s];
    const RGBTriple& r = p[2 * s + 1];
    // U comes from the left pixel of the pair and V from the right one, while the interior loop
    // averages both across the pair.
    out[x0 / 2 + s] = PxYUYV{uint8_t(Luma(l)), uint8_t(U(l)), uint8_t(Luma(r)), uint8_t(V(r))};
  }
}

void BayerRowToYUYV(const BayerRow& row, int32_t w, PxYUYV* out) {
  EdgeGroup(row, 0, out);
  // With w = 12 the loop handles x = 4 and 6 and the closing group covers 8 to 11. With w = 4 it
  // is empty and both EdgeGroup calls write the same two samples.
  for (int32_t x = 4; x <= w - 6; x += 2) {
    const RGBTriple l = row.Middle(x);
    const RGBTriple r = row.Middle(x + 1);
    const int32_t ul = Clamp255(U(l)), ur = Clamp255(U(r));
    const int32_t vl = Clamp255(V(l)), vr = Clamp255(V(r));
    out[x / 2] = PxYUYV{Clamp255(Luma(l)), uint8_t(PairAverage(ul, ur)), Clamp255(Luma(r)),
                        uint8_t(PairAverage(vl, vr))};
  }
  EdgeGroup(row, w - 4, out);
}

}  // namespace

template <class T>
void Convert(ImgData<TTYUYV<T>>& dst, const ImgData<TTRGBBayer<T>>& src) {
  const char* fn = "Convert<unsigned char>";
  if (src.dx < 4 || src.dy < 4) ThrowImageException("RGBBayer pic is too small.", fn, kSrcImageConvert, 471);
  if (reinterpret_cast<uintptr_t>(src.data) % 4 != 0) {
    ThrowImageException("RGBbayer pic is not aligned.", fn, kSrcImageConvert, 474);
  }
  if (reinterpret_cast<uintptr_t>(dst.data) % 4 != 0) {
    ThrowImageException("YUYV pic is not aligned.", fn, kSrcImageConvert, 477);
  }
  // Each YUYV sample covers two pixels, so an odd width would leave a pixel with no partner.
  if (src.dx % 2 != 0) ThrowImageException("RGBBayer.Dx() % 2 != 0", fn, kSrcImageConvert, 481);

  const int32_t dx = src.dx;
  const int32_t dy = std::min(src.dy, dst.dy);
  // Whole groups of four go through BayerRowToYUYV. A width of 10 gives w = 8, and pixels 8 and 9
  // become sample 4 through LastPair.
  const int32_t w = dx % 4 == 0 ? dx : dx - 2;
  if (dst.dx < dx / 2) return;                              // ConvertToNew always sizes it to dx / 2
  std::vector<int16_t> verticals(static_cast<size_t>(dx));  // one row's Vr, reused
  for (int32_t y = 0; y < dy; ++y) {
    // Row 0 uses row 1 as both neighbours, and the last source row uses the one before it twice.
    // Mirroring keeps the parity, so the vertical average still comes from a row of the other
    // kind.
    const int32_t up = y == 0 ? 1 : (y == src.dy - 1 ? src.dy - 2 : y - 1);
    const int32_t down = y == 0 ? 1 : (y == src.dy - 1 ? src.dy - 2 : y + 1);
    const BayerRow row(&src.Row(up)->c, &src.Row(y)->c, &src.Row(down)->c, (y & 1) == 0, dx,
                       verticals.data());
    PxYUYV* out = dst.Row(y);
    BayerRowToYUYV(row, w, out);
    if (w != dx) {
      const RGBTriple p = row.LastPair(dx - 2);
      const uint8_t yy = uint8_t(Luma(p));
      out[dx / 2 - 1] = PxYUYV{yy, uint8_t(U(p)), yy, uint8_t(V(p))};
    }
  }
}

// The template body is visible only in this file, so the call in ToYUYV links against this
// instantiation.
template void Convert<unsigned char>(ImgData<PxYUYV>&, const ImgData<PxRGBBayer>&);

namespace {

// Neighbourhood access on a YUVBAYERBLOCK image by sample position.
struct BayerBlocks {
  const ImgData<PxYUVBayerBlock>& s;
  const PxYUVBayerBlock& at(int32_t sx, int32_t sy) const { return s.Row(sy)[sx]; }
};

}  // namespace

// Luma exists for two of the four pixels in a block; the other two average their four direct
// neighbours, rounding down. A border two pixels wide is left as dst had it.
void Convert(ImgData<PxGray>& dst, const ImgData<PxYUVBayerBlock>& src) {
  const int32_t W = std::min(2 * src.dx, dst.dx);
  const int32_t H = std::min(2 * src.dy, dst.dy);
  if (W <= 4 || H <= 4) return;
  const BayerBlocks b{src};
  for (int32_t y = 2; y <= H - 3; ++y) {
    PxGray* d = dst.Row(y);
    const int32_t sy = y >> 1;
    for (int32_t x = 2; x <= W - 3; ++x) {
      const int32_t sx = x >> 1;
      const PxYUVBayerBlock& s = b.at(sx, sy);
      int32_t v;
      if ((x & 1) == 0 && (y & 1) == 0) {
        v = s.y00;
      } else if ((x & 1) && (y & 1)) {
        v = s.y11;
      } else if ((x & 1) == 0) {  // bottom-left
        v = (s.y00 + s.y11 + b.at(sx - 1, sy).y11 + b.at(sx, sy + 1).y00) >> 2;
      } else {  // top-right
        v = (s.y00 + s.y11 + b.at(sx, sy - 1).y11 + b.at(sx + 1, sy).y00) >> 2;
      }
      d[x].y = uint8_t(v);
    }
  }
}

void Convert(ImgData<PxYUV>& dst, const ImgData<PxYUVBayerBlock>& src) {
  const int32_t dx = std::min(src.dx, dst.dx / 2);
  const int32_t dy = std::min(src.dy, dst.dy / 2);
  if (dx < 3 || dy < 3) return;
  const BayerBlocks b{src};
  // The weights 9, 3, 3 and 1 sum to 16, and the 8 rounds to nearest. Own 100, sides 120 and 80
  // and diagonal 60 give 1568 >> 4 = 98.
  auto chroma = [](int own, int side1, int side2, int diag) {
    return uint8_t((9 * own + 3 * side1 + 3 * side2 + diag + 8) >> 4);
  };
  for (int32_t sy = 1; sy <= dy - 2; ++sy) {
    PxYUV* top = dst.Row(2 * sy);
    PxYUV* bottom = dst.Row(2 * sy + 1);
    for (int32_t sx = 1; sx <= dx - 2; ++sx) {
      const PxYUVBayerBlock& s = b.at(sx, sy);
      const PxYUVBayerBlock& l = b.at(sx - 1, sy);
      const PxYUVBayerBlock& r = b.at(sx + 1, sy);
      const PxYUVBayerBlock& a = b.at(sx, sy - 1);
      const PxYUVBayerBlock& bl = b.at(sx, sy + 1);
      const PxYUVBayerBlock& al = b.at(sx - 1, sy - 1);
      const PxYUVBayerBlock& ar = b.at(sx + 1, sy - 1);
      const PxYUVBayerBlock& bll = b.at(sx - 1, sy + 1);
      const PxYUVBayerBlock& blr = b.at(sx + 1, sy + 1);
      PxYUV& tl = top[2 * sx];
      PxYUV& tr = top[2 * sx + 1];
      PxYUV& btl = bottom[2 * sx];
      PxYUV& br = bottom[2 * sx + 1];
      tl.y = s.y00;
      br.y = s.y11;
      // The 2 rounds to nearest, where the PxGray overload rounds down: a sum of 403 gives 101
      // here and 100 there.
      tr.y = uint8_t((s.y00 + s.y11 + r.y00 + a.y11 + 2) >> 2);
      btl.y = uint8_t((s.y00 + s.y11 + l.y11 + bl.y00 + 2) >> 2);
      tl.u = chroma(s.u, l.u, a.u, al.u);
      tr.u = chroma(s.u, r.u, a.u, ar.u);
      btl.u = chroma(s.u, l.u, bl.u, bll.u);
      br.u = chroma(s.u, r.u, bl.u, blr.u);
      tl.v = chroma(s.v, l.v, a.v, al.v);
      tr.v = chroma(s.v, r.v, a.v, ar.v);
      btl.v = chroma(s.v, l.v, bl.v, bll.v);
      br.v = chroma(s.v, r.v, bl.v, blr.v);
    }
  }
}

void Convert(ImgData<PxRGB>& dst, const ImgData<PxYUVBayerBlock>& src) {
  const int32_t W = std::min(2 * src.dx, dst.dx);
  const int32_t H = std::min(2 * src.dy, dst.dy);
  if (W < 1 || H < 1) return;
  const BayerBlocks b{src};
  auto put = [](PxRGB& p, int32_t y, int32_t u, int32_t v) { YUVToRGB(y, u, v, p.b, p.g, p.r); };
  // With fewer than three blocks in a direction, that side is at most four pixels long and the
  // border passes below reach all of it.
  if (src.dx >= 3 && src.dy >= 3) {
    for (int32_t y = 2; y <= H - 3; ++y) {
      PxRGB* d = dst.Row(y);
      const int32_t sy = y >> 1;
      for (int32_t x = 2; x <= W - 3; ++x) {
        const int32_t sx = x >> 1;
        const PxYUVBayerBlock& s = b.at(sx, sy);
        if ((x & 1) == 0 && (y & 1) == 0) {
          // U is treated as lying on the top-right pixel and V on the bottom-left one. A top-left
          // pixel thus sits midway between two U samples horizontally and two V samples
          // vertically.
          put(d[x], s.y00, (b.at(sx - 1, sy).u + s.u) >> 1, (b.at(sx, sy - 1).v + s.v) >> 1);
        } else if ((x & 1) && (y & 1)) {
          put(d[x], s.y11, (s.u + b.at(sx, sy + 1).u) >> 1, (s.v + b.at(sx + 1, sy).v) >> 1);
        } else if ((x & 1) == 0) {  // bottom-left
          const int32_t yy = (s.y00 + s.y11 + b.at(sx - 1, sy).y11 + b.at(sx, sy + 1).y00) >> 2;
          const int32_t u = (s.u + b.at(sx - 1, sy).u + b.at(sx - 1, sy + 1).u + b.at(sx, sy + 1).u) >> 2;
          put(d[x], yy, u, s.v);
        } else {  // top-right
          const int32_t yy = (s.y00 + s.y11 + b.at(sx + 1, sy).y00 + b.at(sx, sy - 1).y11) >> 2;
          const int32_t v = (s.v + b.at(sx + 1, sy).v + b.at(sx, sy - 1).v + b.at(sx + 1, sy - 1).v) >> 2;
          put(d[x], yy, s.u, v);
        }
      }
    }
  }
  // Border: own chroma, luma by the parity of the row (border rows) or column.
  auto border = [&](int32_t x, int32_t y, bool byRow) {
    const PxYUVBayerBlock& s = b.at(x >> 1, y >> 1);
    const int32_t parity = byRow ? (y & 1) : (x & 1);
    put(dst.Row(y)[x], parity ? s.y11 : s.y00, s.u, s.v);
  };
  // For small heights the list repeats rows or goes out of range. H = 1 yields 0, 1, -1 and 0: the
  // invalid ones are skipped, and writing row 0 twice gives the same pixels.
  for (int32_t y : {0, 1, H - 2, H - 1}) {
    if (y < 0 || y >= H) continue;
    for (int32_t x = 0; x < W; ++x) border(x, y, true);
  }
  for (int32_t y = 2; y <= H - 3; ++y) {
    for (int32_t x : {0, 1, W - 2, W - 1}) {
      if (x >= 0 && x < W) border(x, y, false);
    }
  }
}

}  // namespace zqlib
