/*
 * Fills polygons row by row: ForEachSpan turns the points into edges sorted by first row, walks
 * down with a list of the edges now being crossed, and hands each pair of crossings to a callback.
 * GetScanLineRanges collects these spans for a single row, while the two fill functions write them
 * into pixels. The walker limits only the rows, through the top and bottom it is given, so a
 * callback that writes to memory must clip its span horizontally first.
 */
#include "duzudora/overlays/zq_polygon_fill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "duzudora/core/zq_rounding.h"

namespace duzudora {

namespace {

__extension__ typedef __int128 TInt128;

// A non-horizontal edge, crossing rows YMin .. YMax - 1.
struct TEdge {
  int32_t XA, YA, XB, YB;
  // YMax is exclusive so that a vertex where one edge ends and the next continues downwards counts
  // once; counting it twice would upset the pairing of crossings.
  int32_t YMin, YMax;
  // Far-out ends: the crossing's product may not fit 64 bits.
  bool Wide;
};

// With both differences below 2^31 in size their product stays below 2^62 and fits 64 bits; beyond
// that CrossingX takes the 128-bit path.
bool IsWide(int64_t AValue) { return AValue >= (int64_t(1) << 31) || AValue <= -(int64_t(1) << 31); }

// Round(xa + (xb - xa) * (y - ya) / (yb - ya)), the product exact, the rest
// in double precision.
int32_t CrossingX(const TEdge& E, int32_t Y) {
  const int64_t dx = int64_t(E.XB) - E.XA, dy = int64_t(Y) - E.YA;
  const double product = E.Wide ? double(TInt128(dx) * dy) : double(dx * dy);
  // For the edge (10, 0) to (20, 4), row 2 gives 10 + 10 * 2 / 4 = 15.
  return Round(double(E.XA) + product / double(int64_t(E.YB) - E.YA));
}

// Every edge P(i) -> P(i + 1), the last back to P(0); horizontal ones never
// cross a row.
std::vector<TEdge> MakeEdges(std::span<const TPoint> APoints) {
  std::vector<TEdge> edges;
  edges.reserve(APoints.size());
  for (size_t i = 0; i < APoints.size(); ++i) {
    const TPoint& a = APoints[i];
    const TPoint& b = APoints[i + 1 < APoints.size() ? i + 1 : 0];
    // This also drops a lone point, which is paired with itself, so it yields no edges.
    if (a.Y == b.Y) continue;
    edges.push_back({a.X, a.Y, b.X, b.Y, std::min(a.Y, b.Y), std::max(a.Y, b.Y),
                     IsWide(int64_t(b.X) - a.X) || IsWide(int64_t(b.Y) - a.Y)});
  }
  return edges;
}

// AEmit(y, x1, x2) for every span [x1, x2) of rows ATop .. ABottom - 1, left
// to right: the crossings of the row sorted and taken in pairs. Only the
// edges spanning a row are looked at.
template <class TEmit>
void ForEachSpan(std::span<const TPoint> APoints, int64_t ATop, int64_t ABottom, TEmit&& AEmit) {
  std::vector<TEdge> edges = MakeEdges(APoints);
  if (edges.empty() || ATop >= ABottom) return;
  // Sorting by first row lets next move only forwards, and each edge is considered for the active
  // list once.
  std::sort(edges.begin(), edges.end(), [](const TEdge& A, const TEdge& B) { return A.YMin < B.YMin; });
  std::vector<const TEdge*> active;
  std::vector<int32_t> xs;
  size_t next = 0;
  for (int64_t y = ATop; y < ABottom; ++y) {
    if (active.empty()) {
      // Nothing to draw until the next edge starts.
      while (next < edges.size() && edges[next].YMax <= y) ++next;
      if (next == edges.size()) return;
      // Jumps over empty rows: with a top of 0 and the next edge starting at row 300, the walk
      // goes straight to 300.
      y = std::max<int64_t>(y, edges[next].YMin);
      if (y >= ABottom) return;
    }
    // Edges may begin above ATop, so those that already ended before this row are passed over
    // here.
    for (; next < edges.size() && edges[next].YMin <= y; ++next)
      if (edges[next].YMax > y) active.push_back(&edges[next]);
    // Must run before the crossings are computed, because an edge no longer counts on its YMax
    // row.
    std::erase_if(active, [y](const TEdge* E) { return E->YMax <= y; });
    xs.clear();
    for (const TEdge* e : active) xs.push_back(CrossingX(*e, int32_t(y)));
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2) AEmit(int32_t(y), xs[i], xs[i + 1]);
  }
}

// [AFrom, ATo) within [0, ALimit); false when nothing is left.
bool ClipSpan(int64_t& AFrom, int64_t& ATo, int64_t ALimit) {
  // Both ends are changed in place, also when the result is false.
  AFrom = std::max<int64_t>(AFrom, 0);
  ATo = std::min<int64_t>(ATo, ALimit);
  return AFrom < ATo;
}

bool IsPacked32(AVPixelFormat AFormat) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AFormat);
  // The bit count alone is not enough, since planar formats can also add up to 32 bits per pixel.
  return desc && !(desc->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) &&
         av_get_bits_per_pixel(desc) == 32;
}

}  // namespace

TRect GetPolygonBounds(std::span<const TPoint> APoints) {
  if (APoints.empty()) return TRect{0, 0, 1, 1};
  TRect r{APoints[0].X, APoints[0].Y, APoints[0].X, APoints[0].Y};
  for (const TPoint& p : APoints) {
    r.Left = std::min(r.Left, p.X), r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X), r.Bottom = std::max(r.Bottom, p.Y);
  }
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  if (r.Right < kMax) ++r.Right;
  if (r.Bottom < kMax) ++r.Bottom;
  return r;
}

TRangeList GetScanLineRanges(std::span<const TPoint> APoints, int32_t AY) {
  TRangeList ranges;
  ForEachSpan(APoints, AY, int64_t(AY) + 1, [&](int32_t, int32_t X1, int32_t X2) {
    int64_t start = X1;
    do {
      // A span of 70000 pixels becomes ranges of 65535 and 4465. The loop body runs at least once,
      // so a span of zero width gives one range with Count 0.
      const int64_t count = std::min<int64_t>(int64_t(X2) - start, 0xFFFF);
      ranges.push_back({int32_t(start), uint16_t(count)});
      start += count;
    } while (start < X2);
  });
  return ranges;
}

void FillPolygonRGB32(const IZQImagePtr& AImage, std::span<const TPoint> APoints) {
  if (!AImage || !IsPacked32(AImage->GetAVPixelFormat())) return;
  const int64_t height = AImage->GetHeight();
  // The line size can be negative for bottom-up images, hence the absolute value; a quarter of it
  // is the number of pixels a row has memory for.
  const int64_t width =
      std::min<int64_t>(AImage->GetWidth(), std::abs(int64_t(AImage->GetScanLineSize())) / 4);
  if (width <= 0 || height <= 0) return;
  const TRect bounds = GetPolygonBounds(APoints);
  ForEachSpan(APoints, std::max<int64_t>(bounds.Top, 0), std::min<int64_t>(bounds.Bottom, height),
              [&](int32_t Y, int64_t X1, int64_t X2) {
                auto* row = static_cast<uint8_t*>(AImage->GetScanLine(Y));
                if (row && ClipSpan(X1, X2, width)) std::memset(row + X1 * 4, 0, size_t(X2 - X1) * 4);
              });
}

void FillPolygonYUV420(AVFrame* AFrame, std::span<const TPoint> APoints) {
  if (!AFrame || AFrame->format != AV_PIX_FMT_YUV420P) return;
  if (!AFrame->data[0] || !AFrame->data[1] || !AFrame->data[2]) return;
  const int64_t height = AFrame->height;
  const int64_t width = std::min<int64_t>(AFrame->width, std::abs(int64_t(AFrame->linesize[0])));
  // Chroma columns round up, so a width of 5 has 3, and the shorter of the two planes' lines sets
  // the limit.
  const int64_t chromaWidth =
      std::min<int64_t>({(int64_t(AFrame->width) + 1) / 2, std::abs(int64_t(AFrame->linesize[1])),
                         std::abs(int64_t(AFrame->linesize[2]))});
  if (width <= 0 || height <= 0) return;
  const TRect bounds = GetPolygonBounds(APoints);
  ForEachSpan(APoints, std::max<int64_t>(bounds.Top, 0), std::min<int64_t>(bounds.Bottom, height),
              [&](int32_t Y, int64_t X1, int64_t X2) {
                // The chroma span from the whole span, so that clipping moves no pixel.
                int64_t c1 = X1 / 2, c2 = X1 / 2 + (X2 - X1) / 2;
                // The span [3, 8) clears luma 3 to 7 and chroma columns 1 and 2. c1 and c2 must be
                // computed before this call, which alters X1 and X2.
                if (ClipSpan(X1, X2, width))
                  std::memset(AFrame->data[0] + int64_t(Y) * AFrame->linesize[0] + X1, 0, size_t(X2 - X1));
                if (!ClipSpan(c1, c2, chromaWidth)) return;
                // Rows Y and Y + 1 of an even Y share one chroma row, so it is set when either is
                // covered; 128 is neutral chroma.
                for (int plane = 1; plane <= 2; ++plane)
                  std::memset(AFrame->data[plane] + int64_t(Y / 2) * AFrame->linesize[plane] + c1, 128,
                              size_t(c2 - c1));
              });
}

}  // namespace duzudora
