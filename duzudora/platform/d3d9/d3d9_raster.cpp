#include "duzudora/platform/d3d9/d3d9_raster.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "duzudora/platform/d3d9/d3d9_format.h"
#include "duzudora/platform/d3d9/d3d9_raster_kernels.h"

namespace duzudora {

namespace {

// Sub-pixel precision of triangle edges.
constexpr int kSubBits = 8;
constexpr double kSubScale = 1 << kSubBits;
// Screen coordinates beyond this are dropped rather than clipped, which
// keeps every edge product inside 64 bits.
constexpr double kGuard = 1 << 20;

struct Vertex {
  double X = 0, Y = 0, Z = 0, Rhw = 1;
  double C[4] = {255, 255, 255, 255};  // B, G, R, A
  double U = 0, V = 0;
  bool Valid = true;
};

struct Layout {
  uint32_t Size = 0;
  bool Transformed = false;  // XYZRHW
  int Diffuse = -1, Tex = -1;
  int TexFloats = 0;
};

Layout LayoutOf(uint32_t fvf) {
  Layout l;
  const uint32_t position = fvf & 0xE;
  if (position == D3DFVF_XYZ)
    l.Size = 12;
  else if (position == D3DFVF_XYZRHW)
    l.Size = 16, l.Transformed = true;
  else
    return Layout{};
  if (fvf & D3DFVF_NORMAL) l.Size += 12;
  if (fvf & D3DFVF_PSIZE) l.Size += 4;
  if (fvf & D3DFVF_DIFFUSE) l.Diffuse = int(l.Size), l.Size += 4;
  if (fvf & D3DFVF_SPECULAR) l.Size += 4;
  const uint32_t sets = (fvf >> 8) & 0xF;
  if (sets > 8) return Layout{};
  static constexpr int kFloats[4] = {2, 3, 4, 1};
  for (uint32_t i = 0; i < sets; ++i) {
    const int floats = kFloats[(fvf >> (16 + 2 * i)) & 3];
    if (i == 0) l.Tex = int(l.Size), l.TexFloats = floats;
    l.Size += uint32_t(floats) * 4;
  }
  return l;
}

float FloatAt(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

void Mul(const double in[4], const D3DMATRIX& m, double out[4]) {
  for (int j = 0; j < 4; ++j)
    out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
}

Vertex Fetch(const D3D9DrawState& s, const Layout& l, const uint8_t* p) {
  Vertex v;
  if (l.Transformed) {
    v.X = FloatAt(p), v.Y = FloatAt(p + 4), v.Z = FloatAt(p + 8), v.Rhw = FloatAt(p + 12);
  } else {
    double a[4] = {FloatAt(p), FloatAt(p + 4), FloatAt(p + 8), 1}, b[4], c[4];
    Mul(a, s.World, b), Mul(b, s.View, c), Mul(c, s.Projection, a);
    // Nothing is clipped against the near plane: a vertex behind the eye
    // drops its primitives.
    if (!(a[3] > 0)) v.Valid = false;
    const double w = v.Valid ? a[3] : 1;
    const auto& vp = s.Viewport;
    v.X = vp.X + (a[0] / w + 1) * vp.Width / 2;
    v.Y = vp.Y + (1 - a[1] / w) * vp.Height / 2;
    v.Z = vp.MinZ + a[2] / w * (vp.MaxZ - vp.MinZ);
    v.Rhw = 1 / w;
  }
  if (l.Diffuse >= 0) {
    uint32_t c;
    std::memcpy(&c, p + l.Diffuse, 4);
    for (int i = 0; i < 4; ++i) v.C[i] = (c >> (8 * i)) & 0xFF;
  }
  if (l.Tex >= 0) {
    v.U = FloatAt(p + l.Tex);
    if (l.TexFloats > 1) v.V = FloatAt(p + l.Tex + 4);
  }
  if (!std::isfinite(v.X) || !std::isfinite(v.Y) || !std::isfinite(v.Z) || !std::isfinite(v.Rhw) ||
      std::fabs(v.X) > kGuard || std::fabs(v.Y) > kGuard || !std::isfinite(v.U) || !std::isfinite(v.V))
    v.Valid = false;
  return v;
}

// a * b / 255 rounded to nearest, both in 0..255.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

bool Compare(uint32_t func, uint32_t a, uint32_t b) {
  switch (func) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return a < b;
    case D3DCMP_EQUAL:
      return a == b;
    case D3DCMP_LESSEQUAL:
      return a <= b;
    case D3DCMP_GREATER:
      return a > b;
    case D3DCMP_NOTEQUAL:
      return a != b;
    case D3DCMP_GREATEREQUAL:
      return a >= b;
    default:
      return true;
  }
}

uint32_t StencilOp(uint32_t op, uint32_t value, uint32_t ref) {
  switch (op) {
    case D3DSTENCILOP_ZERO:
      return 0;
    case D3DSTENCILOP_REPLACE:
      return ref & 0xFF;
    case D3DSTENCILOP_INCRSAT:
      return std::min(value + 1, 255u);
    case D3DSTENCILOP_DECRSAT:
      return value ? value - 1 : 0;
    case D3DSTENCILOP_INVERT:
      return ~value & 0xFF;
    case D3DSTENCILOP_INCR:
      return (value + 1) & 0xFF;
    case D3DSTENCILOP_DECR:
      return (value - 1) & 0xFF;
    default:
      return value;
  }
}

// Coordinate i of a texture n texels wide under an address mode.
int Address(int i, int n, uint32_t mode, bool& border) {
  switch (mode) {
    case D3DTADDRESS_CLAMP:
      return std::clamp(i, 0, n - 1);
    case D3DTADDRESS_BORDER:
      if (i < 0 || i >= n) border = true;
      return std::clamp(i, 0, n - 1);
    case D3DTADDRESS_MIRROR: {
      int m = i % (2 * n);
      if (m < 0) m += 2 * n;
      return m < n ? m : 2 * n - 1 - m;
    }
    case 5:  // mirror once
      return std::clamp(i < 0 ? -i - 1 : i, 0, n - 1);
    default: {
      const int m = i % n;
      return m < 0 ? m + n : m;
    }
  }
}

// Blending the loops have forms of: op ADD with ONE / ZERO (or blending
// off), ONE / INVSRCALPHA, SRCALPHA / INVSRCALPHA, ONE / ONE.
enum class BlendKind { None, Over, SrcAlpha, Add, Other };

class Pipeline {
 public:
  explicit Pipeline(const D3D9DrawState& s) : S(s), R(s.Render) {
    const auto& d = s.Target->Desc();
    Fast = d.Format == D3DFMT_A8R8G8B8 || d.Format == D3DFMT_X8R8G8B8;
    NoAlpha = !Fast || d.Format == D3DFMT_X8R8G8B8;
    const auto& vp = s.Viewport;
    X0 = int32_t(vp.X), Y0 = int32_t(vp.Y);
    X1 = int32_t(std::min<uint64_t>(uint64_t(vp.X) + vp.Width, d.Width));
    Y1 = int32_t(std::min<uint64_t>(uint64_t(vp.Y) + vp.Height, d.Height));
    if (s.Depth) {
      const auto& dd = s.Depth->Desc();
      const bool d24 = dd.Format == D3DFMT_D24S8;
      if ((d24 || dd.Format == D3DFMT_D16) && dd.Width >= uint32_t(std::max(X1, 0)) &&
          dd.Height >= uint32_t(std::max(Y1, 0))) {
        ZTest = R[D3DRS_ZENABLE] != 0;
        ZWrite = ZTest && R[D3DRS_ZWRITEENABLE] != 0;
        Stencil = d24 && R[D3DRS_STENCILENABLE] != 0;
        D24 = d24;
      }
    }
    if (Stencil) {
      // Without a depth test the outcome and the new value of a stencil
      // value depend on that value alone: a table per draw.
      const uint32_t mask = R[D3DRS_STENCILMASK] & 0xFF, ref = R[D3DRS_STENCILREF] & 0xFF;
      const uint32_t wm = R[D3DRS_STENCILWRITEMASK] & 0xFF;
      for (uint32_t v = 0; v < 256; ++v) {
        const bool pass = Compare(R[D3DRS_STENCILFUNC], ref & mask, v & mask);
        const uint32_t op = pass ? R[D3DRS_STENCILPASS] : R[D3DRS_STENCILFAIL];
        StencilPasses[v] = pass;
        StencilNext[v] = uint8_t((StencilOp(op, v, R[D3DRS_STENCILREF]) & wm) | (v & ~wm));
      }
      // The surface knows where its stencil may be non-zero: a pixel
      // outside stays 0 when every outcome keeps 0, and when the test also
      // fails on 0 the draw does nothing there at all.
      Extent = &s.Depth->StencilExtent();
      const auto keepsZero = [&](uint32_t op) { return (StencilOp(op, 0, R[D3DRS_STENCILREF]) & wm) == 0; };
      ZeroStays = StencilNext[0] == 0;
      if (ZTest && StencilPasses[0])
        ZeroStays = keepsZero(R[D3DRS_STENCILPASS]) && keepsZero(R[D3DRS_STENCILZFAIL]);
      ZeroIdle = !StencilPasses[0] && StencilNext[0] == 0;
      ZeroesAll = !ZTest && !R[D3DRS_ALPHATESTENABLE] &&
                  std::all_of(StencilNext.begin(), StencilNext.end(), [](uint8_t v) { return v == 0; });
    }
    if (R[D3DRS_ALPHABLENDENABLE]) {
      const uint32_t src = R[D3DRS_SRCBLEND], dst = R[D3DRS_DESTBLEND], op = R[D3DRS_BLENDOP];
      const bool add = op == D3DBLENDOP_ADD;
      if (add && src == D3DBLEND_ONE && dst == D3DBLEND_ZERO)
        Kind = BlendKind::None;
      else if (add && src == D3DBLEND_ONE && dst == D3DBLEND_INVSRCALPHA)
        Kind = BlendKind::Over;
      else if (add && src == D3DBLEND_SRCALPHA && dst == D3DBLEND_INVSRCALPHA)
        Kind = BlendKind::SrcAlpha;
      else if (add && src == D3DBLEND_ONE && dst == D3DBLEND_ONE)
        Kind = BlendKind::Add;
      else
        Kind = BlendKind::Other;
    }
    Mask = 0;
    const uint32_t w = R[D3DRS_COLORWRITEENABLE];
    if (w & D3DCOLORWRITEENABLE_BLUE) Mask |= 0xFFu;
    if (w & D3DCOLORWRITEENABLE_GREEN) Mask |= 0xFF00u;
    if (w & D3DCOLORWRITEENABLE_RED) Mask |= 0xFF0000u;
    if (w & D3DCOLORWRITEENABLE_ALPHA) Mask |= 0xFF000000u;
    if (s.Texture) {
      const auto& td = s.Texture->Desc();
      TexFast = td.Format == D3DFMT_A8R8G8B8 || td.Format == D3DFMT_X8R8G8B8;
      TexOpaque = td.Format != D3DFMT_A8R8G8B8;
      TexW = int(td.Width), TexH = int(td.Height);
      const uint32_t* sm = s.Sampler0;
      Linear = sm[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR || sm[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    }
  }

  bool Inside(int32_t x, int32_t y) const { return x >= X0 && x < X1 && y >= Y0 && y < Y1; }
  int32_t X0, Y0, X1, Y1;

  // One fragment: colour as B, G, R, A in 0..255, z in 0..1.
  void Shade(int32_t x, int32_t y, double z, const uint32_t diffuse[4], double u, double v) {
    uint32_t tex[4] = {255, 255, 255, 255};
    if (S.Texture && NeedsTexture()) Sample(u, v, tex);
    uint32_t out[4];
    if (Combine(diffuse, tex, out)) Write(x, y, z, out);
  }

  // The stage's colour of a fragment; false when the alpha test drops it.
  bool Combine(const uint32_t diffuse[4], const uint32_t tex[4], uint32_t out[4]) const {
    Stage(D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, diffuse, tex, out, false);
    if (S.Stage0[D3DTSS_COLOROP] == D3DTOP_DISABLE)
      out[3] = diffuse[3];
    else
      Stage(D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, diffuse, tex, out, true);
    return !R[D3DRS_ALPHATESTENABLE] || Compare(R[D3DRS_ALPHAFUNC], out[3], R[D3DRS_ALPHAREF] & 0xFF);
  }

  // A fragment of colour out (packed: src) that passed the alpha test, as
  // Write puts it, through the loops' pixel forms where they apply.
  void Put(int32_t x, int32_t y, double z, const uint32_t out[4], uint32_t src) {
    if (!Fast || Kind == BlendKind::Other) return Write(x, y, z, out);
    if ((ZTest || Stencil) && !DepthStencil(x, y, z)) return;
    uint8_t* p = S.Target->Bits() + size_t(y) * S.Target->Pitch() + size_t(x) * 4;
    uint32_t dst;
    std::memcpy(&dst, p, 4);
    if (NoAlpha) dst |= 0xFF000000u;
    uint32_t c = src;
    if (Kind == BlendKind::Over)
      c = d3d9px::Over(src, dst);
    else if (Kind == BlendKind::SrcAlpha)
      c = d3d9px::SrcAlpha(src, dst);
    else if (Kind == BlendKind::Add)
      c = d3d9px::AddSat(src, dst);
    c = (c & Mask) | (dst & ~Mask);
    std::memcpy(p, &c, 4);
  }

  // The rest of a fragment that passed the alpha test.
  void Write(int32_t x, int32_t y, double z, const uint32_t out[4]) {
    if (!DepthStencil(x, y, z)) return;
    uint32_t dst = ReadTarget(x, y);
    uint32_t src;
    if (R[D3DRS_ALPHABLENDENABLE]) {
      src = Blend(out, dst);
    } else {
      src = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
    }
    WriteTarget(x, y, (src & Mask) | (dst & ~Mask));
  }

 public:
  bool NeedsTexture() const {
    const uint32_t* st = S.Stage0;
    const auto uses = [&](uint32_t op, uint32_t a1, uint32_t a2) {
      if (st[op] == D3DTOP_DISABLE) return false;
      const bool one = (st[a1] & 0xF) == D3DTA_TEXTURE, two = (st[a2] & 0xF) == D3DTA_TEXTURE;
      if (st[op] == D3DTOP_SELECTARG1) return one;
      if (st[op] == D3DTOP_SELECTARG2) return two;
      return one || two;
    };
    return uses(D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2) ||
           uses(D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2);
  }

  uint32_t Texel(int x, int y, bool border) const {
    if (border) return S.Sampler0[D3DSAMP_BORDERCOLOR];
    auto* t = S.Texture;
    if (TexFast) {
      uint32_t c;
      std::memcpy(&c, t->Bits() + size_t(y) * t->Pitch() + size_t(x) * 4, 4);
      return TexOpaque ? c | 0xFF000000u : c;
    }
    return D3D9ReadPixel(t->Bits(), t->Pitch(), t->Desc().Height, t->Desc().Format, x, y);
  }

  void Sample(double u, double v, uint32_t out[4]) const {
    const auto clampInt = [](double f) { return int(std::clamp(std::floor(f), -1e9, 1e9)); };
    if (!Linear) return Unpack(SampleNearest(clampInt(u * TexW), clampInt(v * TexH)), out);
    const double fx = std::clamp(u * TexW - 0.5, -1e9, 1e9), fy = std::clamp(v * TexH - 0.5, -1e9, 1e9);
    const double flx = std::floor(fx), fly = std::floor(fy);
    const uint32_t ax = uint32_t(std::lround((fx - flx) * 256)), ay = uint32_t(std::lround((fy - fly) * 256));
    Unpack(SampleLinear(int(flx), ax, int(fly), ay), out);
  }

  // The texel at whole coordinates (x, y) before addressing.
  uint32_t SampleNearest(int x, int y) const {
    bool border = false;
    const int ax = Address(x, TexW, S.Sampler0[D3DSAMP_ADDRESSU], border);
    const int ay = Address(y, TexH, S.Sampler0[D3DSAMP_ADDRESSV], border);
    return Texel(ax, ay, border);
  }

  // Texels (ix, iy) to (ix + 1, iy + 1) weighed by ax and ay in 0..256.
  uint32_t SampleLinear(int ix, uint32_t ax, int iy, uint32_t ay) const {
    uint32_t c[4];
    Corners(ix, iy, c);
    return D3D9Bilerp(c[0], c[1], c[2], c[3], ax, ay);
  }

  // Texels (ix, iy), (ix + 1, iy), (ix, iy + 1) and (ix + 1, iy + 1).
  void Corners(int ix, int iy, uint32_t c[4]) const {
    const uint32_t mu = S.Sampler0[D3DSAMP_ADDRESSU], mv = S.Sampler0[D3DSAMP_ADDRESSV];
    bool b00 = false, b10 = false, b01 = false, b11 = false;
    const int x0 = Address(ix, TexW, mu, b00), x1 = Address(ix + 1, TexW, mu, b10);
    const int y0 = Address(iy, TexH, mv, b01), y1 = Address(iy + 1, TexH, mv, b11);
    c[0] = Texel(x0, y0, b00 || b01), c[1] = Texel(x1, y0, b10 || b01);
    c[2] = Texel(x0, y1, b00 || b11), c[3] = Texel(x1, y1, b10 || b11);
  }

  static void Unpack(uint32_t c, uint32_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = (c >> (8 * i)) & 0xFF;
  }

  void Argument(uint32_t arg, const uint32_t diffuse[4], const uint32_t tex[4], uint32_t out[4]) const {
    const uint32_t* src = diffuse;
    uint32_t factor[4];
    switch (arg & 0xF) {
      case D3DTA_TEXTURE:
        src = tex;
        break;
      case D3DTA_TFACTOR:
        for (int i = 0; i < 4; ++i) factor[i] = (R[D3DRS_TEXTUREFACTOR] >> (8 * i)) & 0xFF;
        src = factor;
        break;
      default:
        break;  // diffuse; current is the diffuse colour at stage 0
    }
    for (int i = 0; i < 4; ++i) out[i] = (arg & D3DTA_ALPHAREPLICATE) ? src[3] : src[i];
    if (arg & D3DTA_COMPLEMENT)
      for (int i = 0; i < 4; ++i) out[i] = 255 - out[i];
  }

  void Stage(uint32_t opState, uint32_t arg1State, uint32_t arg2State, const uint32_t diffuse[4],
             const uint32_t tex[4], uint32_t out[4], bool alpha) const {
    const uint32_t* st = S.Stage0;
    uint32_t a[4], b[4], r[4];
    Argument(st[arg1State], diffuse, tex, a);
    Argument(st[arg2State], diffuse, tex, b);
    // A stage without a texture passes the diffuse colour on, so that
    // untextured drawing keeps its vertex colours and alpha.
    const bool readsTexture =
        (st[arg1State] & 0xF) == D3DTA_TEXTURE || (st[arg2State] & 0xF) == D3DTA_TEXTURE;
    const uint32_t op = !S.Texture && readsTexture ? D3DTOP_DISABLE : st[opState];
    for (int i = 0; i < 4; ++i) {
      switch (op) {
        case D3DTOP_SELECTARG1:
          r[i] = a[i];
          break;
        case D3DTOP_SELECTARG2:
          r[i] = b[i];
          break;
        case D3DTOP_MODULATE:
          r[i] = Mul255(a[i], b[i]);
          break;
        case D3DTOP_MODULATE2X:
          r[i] = std::min(255u, 2 * Mul255(a[i], b[i]));
          break;
        case D3DTOP_MODULATE4X:
          r[i] = std::min(255u, 4 * Mul255(a[i], b[i]));
          break;
        case D3DTOP_ADD:
          r[i] = std::min(255u, a[i] + b[i]);
          break;
        case D3DTOP_SUBTRACT:
          r[i] = a[i] > b[i] ? a[i] - b[i] : 0;
          break;
        default:
          r[i] = diffuse[i];
          break;
      }
    }
    if (alpha)
      out[3] = r[3];
    else
      out[0] = r[0], out[1] = r[1], out[2] = r[2];
  }

  // The stencil test and update of pixels x .. x + n - 1 of row y when no
  // depth test runs (D24S8: the stencil is each word's low byte). AKeep,
  // when given, gets all ones where the test passed. Returns how many did.
  int StencilSpan(int32_t x, int32_t y, int n, uint32_t* AKeep) {
    uint8_t* p = S.Depth->Bits() + size_t(y) * S.Depth->Pitch() + size_t(x) * 4;
    int passed = 0;
    for (int i = 0; i < n; ++i, p += 4) {
      const uint8_t v = *p;
      *p = StencilNext[v];
      const bool pass = StencilPasses[v];
      if (AKeep) AKeep[i] = pass ? 0xFFFFFFFFu : 0;
      passed += pass;
    }
    if (!ZeroStays)
      Extent->Mark(y, x, x + n);
    else if (ZeroesAll)
      Extent->Zeroed(y, x, x + n);
    return passed;
  }

  // With ZeroIdle: cuts columns [x0, x1) of row y to where the draw can
  // change anything; false when it changes nothing on the row.
  bool StencilClip(int32_t y, int32_t& x0, int32_t& x1) const { return Extent->Clip(y, x0, x1); }

  bool DepthStencil(int32_t x, int32_t y, double z) {
    if (!ZTest && !Stencil) return true;
    uint8_t* p = S.Depth->Bits() + size_t(y) * S.Depth->Pitch() + size_t(x) * (D24 ? 4 : 2);
    uint32_t stored = 0;
    std::memcpy(&stored, p, D24 ? 4 : 2);
    // Without the depth test the depth is neither compared nor written.
    const double zc = std::clamp(z, 0.0, 1.0);
    const uint32_t depth = !ZTest ? 0
                           : D24  ? uint32_t(std::lround(zc * 0xFFFFFF))
                                  : uint32_t(std::lround(zc * 0xFFFF));
    const uint32_t old = D24 ? stored >> 8 : stored;
    uint32_t sten = stored & 0xFF;
    bool pass = true;
    uint32_t op = D3DSTENCILOP_KEEP;
    if (Stencil) {
      const uint32_t mask = R[D3DRS_STENCILMASK] & 0xFF, ref = R[D3DRS_STENCILREF] & 0xFF;
      if (!Compare(R[D3DRS_STENCILFUNC], ref & mask, sten & mask)) pass = false, op = R[D3DRS_STENCILFAIL];
    }
    const bool zPass = !ZTest || Compare(R[D3DRS_ZFUNC], depth, old);
    if (pass && !zPass)
      pass = false, op = R[D3DRS_STENCILZFAIL];
    else if (pass)
      op = R[D3DRS_STENCILPASS];
    uint32_t next = stored;
    if (Stencil) {
      const uint32_t wm = R[D3DRS_STENCILWRITEMASK] & 0xFF;
      sten = (StencilOp(op, sten, R[D3DRS_STENCILREF]) & wm) | (sten & ~wm);
      next = (next & ~0xFFu) | sten;
      if (sten != 0) Extent->Mark(y, x, x + 1);
    }
    if (pass && ZWrite) next = D24 ? (next & 0xFF) | depth << 8 : depth;
    if (next != stored) std::memcpy(p, &next, D24 ? 4 : 2);
    return pass;
  }

  uint32_t ReadTarget(int32_t x, int32_t y) const {
    auto* t = S.Target;
    if (!Fast) return D3D9ReadPixel(t->Bits(), t->Pitch(), t->Desc().Height, t->Desc().Format, x, y);
    uint32_t c;
    std::memcpy(&c, t->Bits() + size_t(y) * t->Pitch() + size_t(x) * 4, 4);
    return NoAlpha ? c | 0xFF000000u : c;
  }

  void WriteTarget(int32_t x, int32_t y, uint32_t c) {
    auto* t = S.Target;
    if (!Fast) return D3D9WritePixel(t->Bits(), t->Pitch(), t->Desc().Format, x, y, c);
    std::memcpy(t->Bits() + size_t(y) * t->Pitch() + size_t(x) * 4, &c, 4);
  }

  uint32_t Blend(const uint32_t s[4], uint32_t dst) const {
    uint32_t d[4];
    for (int i = 0; i < 4; ++i) d[i] = (dst >> (8 * i)) & 0xFF;
    const auto factor = [&](uint32_t f, int i) -> uint32_t {
      switch (f) {
        case D3DBLEND_ZERO:
          return 0;
        case D3DBLEND_SRCCOLOR:
          return s[i];
        case D3DBLEND_INVSRCCOLOR:
          return 255 - s[i];
        case D3DBLEND_SRCALPHA:
          return s[3];
        case D3DBLEND_INVSRCALPHA:
          return 255 - s[3];
        case D3DBLEND_DESTALPHA:
          return d[3];
        case D3DBLEND_INVDESTALPHA:
          return 255 - d[3];
        case D3DBLEND_DESTCOLOR:
          return d[i];
        case D3DBLEND_INVDESTCOLOR:
          return 255 - d[i];
        case D3DBLEND_SRCALPHASAT:
          return i == 3 ? 255 : std::min(s[3], 255 - d[3]);
        default:
          return 255;  // one
      }
    };
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
      const int32_t a = int32_t(s[i] * factor(R[D3DRS_SRCBLEND], i));
      const int32_t b = int32_t(d[i] * factor(R[D3DRS_DESTBLEND], i));
      int32_t v;
      switch (R[D3DRS_BLENDOP]) {
        case D3DBLENDOP_SUBTRACT:
          v = a - b;
          break;
        case D3DBLENDOP_REVSUBTRACT:
          v = b - a;
          break;
        case D3DBLENDOP_MIN:
          v = std::min(int32_t(s[i]), int32_t(d[i])) * 255;
          break;
        case D3DBLENDOP_MAX:
          v = std::max(int32_t(s[i]), int32_t(d[i])) * 255;
          break;
        default:
          v = a + b;
          break;
      }
      const uint32_t c = uint32_t(std::clamp((v + 127) / 255, 0, 255));
      out |= c << (8 * i);
    }
    return out;
  }

  const D3D9DrawState& S;
  const uint32_t* R;
  bool Fast = false, NoAlpha = false;
  bool ZTest = false, ZWrite = false, Stencil = false, D24 = false;
  std::array<bool, 256> StencilPasses{};
  std::array<uint8_t, 256> StencilNext{};
  D3D9StencilExtent* Extent = nullptr;
  // ZeroStays: a 0 stays 0. ZeroIdle: a 0 fails the test and stays.
  // ZeroesAll: every value the draw reaches becomes 0.
  bool ZeroStays = true, ZeroIdle = false, ZeroesAll = false;
  uint32_t Mask = 0;
  BlendKind Kind = BlendKind::None;
  bool TexFast = false, TexOpaque = false, Linear = false;
  int TexW = 1, TexH = 1;
};

void Colour(const double c[4], uint32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = uint32_t(std::clamp(std::lround(c[i]), 0L, 255L));
}

// Pixel centres lie on integer coordinates; a pixel on an edge belongs to
// the triangle when the edge is a top or a left one.
struct Edges {
  const Vertex* V[3];
  // Edge i runs from vertex i+1 to vertex i+2; its value weighs vertex i.
  int64_t Dx[3], Dy[3], Bias[3], Row[3];
  int32_t Px0, Px1, Py0, Py1;
  double Inv;  // 1 / area
};

// False when nothing of the triangle is drawn.
bool SetUp(const Pipeline& p, uint32_t cull, const Vertex& a, const Vertex& b, const Vertex& c, Edges& t) {
  if (!a.Valid || !b.Valid || !c.Valid) return false;
  const auto fix = [](double v) { return int64_t(std::llround(v * kSubScale)); };
  int64_t x[3] = {fix(a.X), fix(b.X), fix(c.X)}, y[3] = {fix(a.Y), fix(b.Y), fix(c.Y)};
  int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
  if (area == 0) return false;
  // Positive area is clockwise on the screen.
  if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return false;
  t.V[0] = &a, t.V[1] = &b, t.V[2] = &c;
  if (area < 0) std::swap(x[1], x[2]), std::swap(y[1], y[2]), std::swap(t.V[1], t.V[2]), area = -area;
  const int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
  const int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
  const int64_t one = 1 << kSubBits;
  t.Px0 = int32_t(std::max<int64_t>(p.X0, (minX + one - 1) >> kSubBits));
  t.Px1 = int32_t(std::min<int64_t>(p.X1 - 1, maxX >> kSubBits));
  t.Py0 = int32_t(std::max<int64_t>(p.Y0, (minY + one - 1) >> kSubBits));
  t.Py1 = int32_t(std::min<int64_t>(p.Y1 - 1, maxY >> kSubBits));
  if (t.Px0 > t.Px1 || t.Py0 > t.Py1) return false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    t.Dx[i] = x[k] - x[j], t.Dy[i] = y[k] - y[j];
    const bool topLeft = t.Dy[i] < 0 || (t.Dy[i] == 0 && t.Dx[i] > 0);
    t.Bias[i] = topLeft ? 0 : -1;
    t.Row[i] =
        t.Dx[i] * ((int64_t(t.Py0) << kSubBits) - y[j]) - t.Dy[i] * ((int64_t(t.Px0) << kSubBits) - x[j]);
  }
  t.Inv = 1.0 / double(area);
  return true;
}

// The per-pixel reference every faster path matches byte for byte.
// Rows from to to of the triangle.
void StartRow(const Edges& t, int32_t from, int64_t row[3]) {
  for (int i = 0; i < 3; ++i) row[i] = t.Row[i] + t.Dx[i] * (int64_t(from - t.Py0) << kSubBits);
}

void ReferenceTriangle(Pipeline& p, const Edges& t, int32_t from, int32_t to) {
  const Vertex* const* v = t.V;
  const double inv = t.Inv;
  int64_t row[3];
  StartRow(t, from, row);
  for (int32_t py = from; py <= to; ++py) {
    int64_t e[3] = {row[0], row[1], row[2]};
    for (int32_t px = t.Px0; px <= t.Px1; ++px) {
      if (e[0] + t.Bias[0] >= 0 && e[1] + t.Bias[1] >= 0 && e[2] + t.Bias[2] >= 0) {
        const double w[3] = {double(e[0]) * inv, double(e[1]) * inv, double(e[2]) * inv};
        const double q[3] = {w[0] * v[0]->Rhw, w[1] * v[1]->Rhw, w[2] * v[2]->Rhw};
        const double qs = q[0] + q[1] + q[2];
        double k[3] = {w[0], w[1], w[2]};
        if (qs != 0 && std::isfinite(qs) && !(v[0]->Rhw == v[1]->Rhw && v[1]->Rhw == v[2]->Rhw))
          for (int i = 0; i < 3; ++i) k[i] = q[i] / qs;
        double col[4];
        for (int i = 0; i < 4; ++i) col[i] = k[0] * v[0]->C[i] + k[1] * v[1]->C[i] + k[2] * v[2]->C[i];
        uint32_t cc[4];
        Colour(col, cc);
        p.Shade(px, py, w[0] * v[0]->Z + w[1] * v[1]->Z + w[2] * v[2]->Z, cc,
                k[0] * v[0]->U + k[1] * v[1]->U + k[2] * v[2]->U,
                k[0] * v[0]->V + k[1] * v[1]->V + k[2] * v[2]->V);
      }
      for (int i = 0; i < 3; ++i) e[i] -= t.Dy[i] << kSubBits;
    }
    for (int i = 0; i < 3; ++i) row[i] += t.Dx[i] << kSubBits;
  }
}

// Span path: each row's run of covered pixels, worked out from the edges
// at once, goes through loops chosen once per draw. Texture coordinates step
// in 32.32 fixed point; where a step lands too near a texel (or weight)
// boundary for its error bound to decide, the pixel takes the reference's
// own arithmetic, so the bytes stay the reference's.
class SpanShader {
 public:
  // One texture coordinate across a span, in texels (point) or 1/256
  // texels plus a half (linear), so that the texel or weight is the whole
  // part.
  struct Axis {
    double Slope0 = 0, SlopeError = 0, Size = 1, Scale = 1, Range = 0;
    bool Linear = false;
    int64_t At = 0, Delta = 0, Margin = 0;
    bool Exact = true;

    void Slope(const Edges& t, double Vertex::*m, int size, bool linear) {
      Size = size, Linear = linear, Scale = linear ? 256 : 1;
      double s = 0, bound = 0, range = 0;
      for (int i = 0; i < 3; ++i) {
        const double c = t.V[i]->*m, d = double(t.Dy[i]) * (1 << kSubBits);
        s += d * c, bound += std::fabs(d * c), range = std::max(range, std::fabs(c));
      }
      Slope0 = -s * t.Inv * Size;
      // Generous bounds: the reference's few roundings are each 2^-53.
      SlopeError = 0x1p-46 * bound * t.Inv * Size;
      Range = range * Size;
    }
    // The value the reference computes from the interpolated coordinate c.
    double Value(double c) const { return Linear ? c * Size - 0.5 : c * Size; }
    // R of the reference's own arithmetic: floor of the value, or for
    // linear sampling the texel times 256 plus the weight.
    int64_t Reference(double c) const {
      if (!Linear) return int64_t(std::clamp(std::floor(c * Size), -1e9, 1e9));
      const double f = std::clamp(c * Size - 0.5, -1e9, 1e9), fl = std::floor(f);
      return int64_t(fl) * 256 + std::lround((f - fl) * 256);
    }
    void Start(double c, int n) {
      const double f = Value(c);
      Exact = true;
      if (!std::isfinite(f) || !std::isfinite(Slope0) || std::fabs(f) * Scale > 0x1p28 ||
          std::fabs(Slope0) * Scale * n > 0x1p28)
        return;
      const double error = 0x1p-46 * (Range + std::fabs(f) + std::fabs(Slope0) * n + 1);
      const double margin = Scale * (2 * error + n * SlopeError) + (n + 2) / kFix;
      if (!(margin < 0x1p-4)) return;
      // Rounded to within one unit, which the margin allows a step; the
      // library's llround is a call.
      const auto round = [](double x) { return int64_t(x + (x >= 0 ? 0.5 : -0.5)); };
      Margin = int64_t(margin * kFix) + 2;
      At = round(f * Scale * kFix) + (Linear ? int64_t(1) << 31 : 0);
      Delta = round(Slope0 * Scale * kFix);
      Exact = false;
    }
    // Whether At decides the whole part.
    bool Sure() const {
      const int64_t frac = At & 0xFFFFFFFF;
      return !Exact && frac >= Margin && frac <= (int64_t(1) << 32) - Margin;
    }
  };

  // What a triangle's rows share; Ok false leaves the triangle to the
  // reference.
  struct Prepared {
    bool Ok = false, Flat = false, TextureOnly = false;
    uint32_t FlatColour = 0;
    Axis U, V;
  };

  explicit SpanShader(Pipeline& p) : P(p), S(p.S), R(p.R) {
    // A texture drawn into itself is read pixel by pixel as it changes.
    Usable = P.Fast && (!S.Texture || (P.TexFast && S.Texture->Bits() != S.Target->Bits()));
    if (!Usable) return;
    NeedTex = S.Texture && P.NeedsTexture();
    Depth = P.ZTest || P.Stencil;
    AlphaTest = R[D3DRS_ALPHATESTENABLE] != 0;
    for (uint32_t a = 0; a < 256; ++a) Pass[a] = Compare(R[D3DRS_ALPHAFUNC], a, R[D3DRS_ALPHAREF] & 0xFF);
    std::fill(std::begin(White), std::end(White), 0xFFFFFFFFu);
    std::fill(std::begin(Factor), std::end(Factor), R[D3DRS_TEXTUREFACTOR]);
    Blend = P.Kind;
    // Whether texels may go straight into the target, blended in place.
    DirectWrite =
        P.Mask == 0xFFFFFFFFu && Blend != BlendKind::Other && (Blend == BlendKind::None || !P.NoAlpha);
  }

  void Prepare(const Edges& t, Prepared& pr) {
    const Vertex* const* v = t.V;
    // Perspective-correct interpolation stays with the reference.
    pr.Ok = Usable && v[0]->Rhw == v[1]->Rhw && v[1]->Rhw == v[2]->Rhw;
    if (!pr.Ok) return;
    // Equal vertex colours interpolate to within a few ulps of themselves,
    // which the rounding to whole values removes.
    pr.Flat = true;
    for (int i = 1; i < 3; ++i)
      for (int c = 0; c < 4; ++c) pr.Flat = pr.Flat && v[i]->C[c] == v[0]->C[c];
    if (pr.Flat) {
      uint32_t cc[4];
      Colour(v[0]->C, cc);
      pr.FlatColour = cc[0] | cc[1] << 8 | cc[2] << 16 | cc[3] << 24;
      // Whether the stage passes the texels on untouched: asked with no
      // pixels, the operations name the array they would give.
      Flat = true;
      UseColour(pr.FlatColour, false);
      pr.TextureOnly =
          NeedTex && S.Stage0[D3DTSS_COLOROP] != D3DTOP_DISABLE &&
          Operation(D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, Tex, Diffuse, ColourOut, 0) == Tex &&
          Operation(D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, Tex, Diffuse, AlphaOut, 0) == Tex;
    }
    if (NeedTex) {
      pr.U.Slope(t, &Vertex::U, P.TexW, P.Linear);
      pr.V.Slope(t, &Vertex::V, P.TexH, P.Linear);
    }
  }

  // Rows from to to of a prepared triangle.
  void Rows(const Edges& t, const Prepared& pr, int32_t from, int32_t to) {
    T = &t;
    for (int i = 0; i < 3; ++i) Step[i] = t.Dy[i] * (int64_t(1) << kSubBits);
    Flat = pr.Flat, TextureOnly = pr.TextureOnly, U = pr.U, V = pr.V;
    Direct = TextureOnly && DirectWrite && !AlphaTest && !Depth && !P.TexOpaque;
    if (Flat) UseColour(pr.FlatColour, !TextureOnly);
    int64_t row[3];
    StartRow(t, from, row);
    const int64_t last = int64_t(t.Px1) - t.Px0;
    for (int32_t py = from; py <= to; ++py) {
      int64_t k0 = 0, k1 = last;
      for (int i = 0; i < 3 && k0 <= k1; ++i) {
        const int64_t have = row[i] + t.Bias[i];
        if (Step[i] == 0) {
          if (have < 0) k1 = -1;
        } else if (Step[i] > 0) {
          k1 = std::min(k1, FloorDiv(have, Step[i]));
        } else {
          k0 = std::max(k0, -FloorDiv(have, -Step[i]));
        }
      }
      if (k0 <= k1 && P.ZeroIdle) {
        int32_t x0 = int32_t(t.Px0 + k0), x1 = int32_t(t.Px0 + k1 + 1);
        P.StencilClip(py, x0, x1);
        k0 = int64_t(x0) - t.Px0, k1 = int64_t(x1) - t.Px0 - 1;
      }
      if (k0 <= k1) {
        int64_t e[3];
        for (int i = 0; i < 3; ++i) e[i] = row[i] - Step[i] * k0;
        Span(int32_t(t.Px0 + k0), py, int32_t(k1 - k0 + 1), e);
      }
      for (int i = 0; i < 3; ++i) row[i] += t.Dx[i] * (int64_t(1) << kSubBits);
    }
  }

  // Pixels blended into the target in place (DirectWrite).
  void Blit(const uint32_t* src, uint32_t* target, size_t n) const {
    switch (Blend) {
      case BlendKind::Over:
        return D3D9Kernels::Over(src, target, target, n);
      case BlendKind::SrcAlpha:
        return D3D9Kernels::SrcAlpha(src, target, target, n);
      case BlendKind::Add:
        return D3D9Kernels::AddSat(src, target, target, n);
      default:
        return D3D9Kernels::Copy(src, target, n);
    }
  }

  // Writes runs waiting to join their neighbours.
  void FlushRun() {
    if (!Pending.N) return;
    switch (Pending.Mode) {
      case BlendKind::Over:
        D3D9Kernels::Over(Pending.Src, Pending.Target, Pending.Target, Pending.N);
        break;
      case BlendKind::SrcAlpha:
        D3D9Kernels::SrcAlpha(Pending.Src, Pending.Target, Pending.Target, Pending.N);
        break;
      case BlendKind::Add:
        D3D9Kernels::AddSat(Pending.Src, Pending.Target, Pending.Target, Pending.N);
        break;
      default:
        D3D9Kernels::Copy(Pending.Src, Pending.Target, Pending.N);
        break;
    }
    Pending.N = 0;
  }

 private:
  static constexpr int kChunk = 256;
  static constexpr double kFix = 4294967296.0;  // 2^32
  // The next row's run starts where this one does, give or take: runs
  // break the hardware's stream of lines, so ask for the next one early.
  static void Prefetch(const uint32_t* run, int32_t pitch, int n) {
    const char* next = reinterpret_cast<const char*>(run) + pitch;
    for (int i = 0; i < std::min(n * 4, 512); i += 64) __builtin_prefetch(next + i);
  }

  // Diffuse holds colour in its first entry, and in all when all is set.
  void UseColour(uint32_t colour, bool all) {
    if (FilledColour != colour) Filled = false;
    FilledColour = Diffuse[0] = colour;
    if (all && !Filled) std::fill(std::begin(Diffuse), std::end(Diffuse), colour), Filled = true;
  }

  // Texels straight from the texture into the target: a run joins the one
  // waiting when they meet in both, so that a row split between triangles
  // (a quad's halves) is written as one stream.
  void Emit(uint32_t* target, const uint32_t* src, size_t n, BlendKind mode) {
    auto& r = Pending;
    if (r.N && r.Mode == mode) {
      if (r.Target + r.N == target && r.Src + r.N == src) {
        r.N += n;
        return;
      }
      if (target + n == r.Target && src + n == r.Src) {
        r.Target = target, r.Src = src, r.N += n;
        return;
      }
    }
    FlushRun();
    r = {target, src, n, mode};
  }

  static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

  // Barycentric weights of the pixel whose edge values are e, as the
  // reference computes them.
  void Weights(const int64_t e[3], double w[3]) const {
    for (int i = 0; i < 3; ++i) w[i] = double(e[i]) * T->Inv;
  }
  double Interpolate(const double w[3], double Vertex::*m) const {
    return w[0] * (T->V[0]->*m) + w[1] * (T->V[1]->*m) + w[2] * (T->V[2]->*m);
  }

  // The texture's row where the next n pixels map one texel to one pixel
  // (point sampling, or linear with both weights 0), or null.
  const uint32_t* Run(int n) {
    const int64_t one = P.Linear ? int64_t(256) << 32 : int64_t(1) << 32;
    if (!U.Sure() || !V.Sure() || U.Delta != one || V.Delta != 0) return nullptr;
    int64_t rx = U.At >> 32, ry = V.At >> 32;
    if (P.Linear) {
      if ((rx & 255) != 0 || (ry & 255) != 0) return nullptr;
      rx >>= 8, ry >>= 8;
    }
    if (rx < 0 || rx + n > P.TexW || ry < 0 || ry >= P.TexH) return nullptr;
    U.At += U.Delta * n;
    const int32_t pitch = S.Texture->Pitch();
    const auto* run = reinterpret_cast<const uint32_t*>(S.Texture->Bits() + size_t(ry) * pitch) + rx;
    Prefetch(run, pitch, n);
    return run;
  }

  // Texels of n pixels from x: a pointer into the texture where the run
  // maps one texel to one pixel, else gathered into Tex.
  const uint32_t* Fetch(int n, const int64_t e[3]) {
    FromTexture = false;
    if (!NeedTex) return White;
    auto* tex = S.Texture;
    const uint8_t* bits = tex->Bits();
    const int32_t pitch = tex->Pitch();
    if (const uint32_t* run = Run(n)) {
      FromTexture = !P.TexOpaque;
      if (!P.TexOpaque) return run;
      for (int i = 0; i < n; ++i) Tex[i] = run[i] | 0xFF000000u;
      return Tex;
    }
    const uint32_t opaque = P.TexOpaque ? 0xFF000000u : 0;
    const auto texel = [&](int64_t x, int64_t y) {
      uint32_t c;
      std::memcpy(&c, bits + size_t(y) * pitch + size_t(x) * 4, 4);
      return c | opaque;
    };
    for (int i = 0; i < n; ++i) {
      int64_t rx = U.At >> 32, ry = V.At >> 32;
      if (!U.Sure() || !V.Sure()) {
        int64_t ek[3];
        for (int j = 0; j < 3; ++j) ek[j] = e[j] - Step[j] * i;
        double w[3];
        Weights(ek, w);
        if (!U.Sure()) rx = U.Reference(Interpolate(w, &Vertex::U));
        if (!V.Sure()) ry = V.Reference(Interpolate(w, &Vertex::V));
      }
      U.At += U.Delta, V.At += V.Delta;
      if (!P.Linear) {
        Tex[i] = rx >= 0 && rx < P.TexW && ry >= 0 && ry < P.TexH ? texel(rx, ry)
                                                                  : P.SampleNearest(int(rx), int(ry));
        continue;
      }
      const int64_t x = rx >> 8, y = ry >> 8;
      Ax[i] = uint32_t(rx & 255), Ay[i] = uint32_t(ry & 255);
      if (x >= 0 && x + 1 < P.TexW && y >= 0 && y + 1 < P.TexH) {
        C00[i] = texel(x, y), C10[i] = texel(x + 1, y), C01[i] = texel(x, y + 1),
        C11[i] = texel(x + 1, y + 1);
      } else {
        uint32_t c[4];
        P.Corners(int(x), int(y), c);
        C00[i] = c[0], C10[i] = c[1], C01[i] = c[2], C11[i] = c[3];
      }
    }
    if (P.Linear) {
      const uint32_t* const corners[4] = {C00, C10, C01, C11};
      D3D9Kernels::Bilerp(corners, Ax, Ay, Tex, size_t(n));
    }
    return Tex;
  }

  struct Arg {
    const uint32_t* P;
    bool White;  // every channel 255
  };

  Arg Argument(uint32_t arg, const uint32_t* tex, const uint32_t* diffuse, uint32_t* scratch, int n) const {
    Arg a{diffuse, Flat && Diffuse[0] == 0xFFFFFFFFu};
    if ((arg & 0xF) == D3DTA_TEXTURE)
      a = {tex, tex == White};
    else if ((arg & 0xF) == D3DTA_TFACTOR)
      a = {Factor, Factor[0] == 0xFFFFFFFFu};
    if (!(arg & (D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT))) return a;
    const uint32_t flip = arg & D3DTA_COMPLEMENT ? 0xFFFFFFFFu : 0;
    if (arg & D3DTA_ALPHAREPLICATE)
      for (int i = 0; i < n; ++i) scratch[i] = ((a.P[i] >> 24) * 0x01010101u) ^ flip;
    else
      for (int i = 0; i < n; ++i) scratch[i] = a.P[i] ^ flip;
    return {scratch, false};
  }

  // One operation of texture stage 0 over n pixels.
  const uint32_t* Operation(uint32_t opState, uint32_t arg1State, uint32_t arg2State, const uint32_t* tex,
                            const uint32_t* diffuse, uint32_t* out, int n) {
    const uint32_t* st = S.Stage0;
    const bool readsTexture =
        (st[arg1State] & 0xF) == D3DTA_TEXTURE || (st[arg2State] & 0xF) == D3DTA_TEXTURE;
    const uint32_t op = !S.Texture && readsTexture ? D3DTOP_DISABLE : st[opState];
    if (op != D3DTOP_SELECTARG1 && op != D3DTOP_SELECTARG2 && op != D3DTOP_MODULATE &&
        op != D3DTOP_MODULATE2X && op != D3DTOP_MODULATE4X && op != D3DTOP_ADD && op != D3DTOP_SUBTRACT)
      return diffuse;
    const Arg a = Argument(st[arg1State], tex, diffuse, ArgA, n);
    const Arg b = Argument(st[arg2State], tex, diffuse, ArgB, n);
    switch (op) {
      case D3DTOP_SELECTARG1:
        return a.P;
      case D3DTOP_SELECTARG2:
        return b.P;
      case D3DTOP_ADD:
        D3D9Kernels::AddSat(a.P, b.P, out, n);
        return out;
      case D3DTOP_SUBTRACT:
        D3D9Kernels::SubSat(a.P, b.P, out, n);
        return out;
      default:
        break;
    }
    // x * 255 / 255 rounds back to x.
    const uint32_t* m = a.White ? b.P : b.White ? a.P : nullptr;
    if (!m) D3D9Kernels::Modulate(a.P, b.P, out, n), m = out;
    if (op == D3DTOP_MODULATE) return m;
    D3D9Kernels::AddSat(m, m, out, n);
    if (op == D3DTOP_MODULATE4X) D3D9Kernels::AddSat(out, out, out, n);
    return out;
  }

  void Span(int32_t x, int32_t y, int32_t n, int64_t e[3]) {
    if (NeedTex) {
      double w[3];
      Weights(e, w);
      U.Start(Interpolate(w, &Vertex::U), n);
      V.Start(Interpolate(w, &Vertex::V), n);
      // Texels straight into the target need no buffers: the whole span.
      if (Direct) {
        auto* target = reinterpret_cast<uint32_t*>(S.Target->Bits() + size_t(y) * S.Target->Pitch()) + x;
        if (const uint32_t* run = Run(n)) return Emit(target, run, size_t(n), Blend);
      }
    }
    for (int32_t done = 0; done < n;) {
      const int m = int(std::min<int32_t>(kChunk, n - done));
      Chunk(x + done, y, m, e);
      for (int i = 0; i < 3; ++i) e[i] -= Step[i] * m;
      done += m;
    }
  }

  // The depth of pixel i of a chunk; 0 when no depth test reads it.
  double ChunkDepth(const int64_t e[3], int i) const {
    if (!P.ZTest) return 0.0;
    int64_t ek[3];
    for (int j = 0; j < 3; ++j) ek[j] = e[j] - Step[j] * i;
    double w[3];
    Weights(ek, w);
    return Interpolate(w, &Vertex::Z);
  }

  void Chunk(int32_t x, int32_t y, int n, const int64_t e[3]) {
    // Colour writes off without an alpha test (a stencil pass): only depth
    // and stencil can change, so nothing is shaded.
    if (P.Mask == 0 && !AlphaTest) {
      if (Depth && !P.ZTest)
        P.StencilSpan(x, y, n, nullptr);
      else if (Depth)
        for (int i = 0; i < n; ++i) P.DepthStencil(x + i, y, ChunkDepth(e, i));
      return;
    }
    // Stencil alone decides before anything is shaded: a span that it
    // rejects whole costs no more than its test.
    const bool stencilFirst = !AlphaTest && Depth && !P.ZTest;
    bool all = true;
    if (stencilFirst) {
      const int passed = P.StencilSpan(x, y, n, Keep);
      if (passed == 0) return;
      all = passed == n;
    }
    const uint32_t* tex = Fetch(n, e);
    const uint32_t* diffuse = Diffuse;
    if (!Flat) {
      for (int i = 0; i < n; ++i) {
        int64_t ek[3];
        for (int j = 0; j < 3; ++j) ek[j] = e[j] - Step[j] * i;
        double w[3], col[4];
        Weights(ek, w);
        for (int c = 0; c < 4; ++c)
          col[c] = w[0] * T->V[0]->C[c] + w[1] * T->V[1]->C[c] + w[2] * T->V[2]->C[c];
        uint32_t cc[4];
        Colour(col, cc);
        Gouraud[i] = cc[0] | cc[1] << 8 | cc[2] << 16 | cc[3] << 24;
      }
      diffuse = Gouraud;
    }
    const uint32_t* out;
    if (TextureOnly) {
      out = tex;
    } else if (S.Stage0[D3DTSS_COLOROP] == D3DTOP_DISABLE) {
      out = diffuse;
    } else {
      const uint32_t* colour =
          Operation(D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, tex, diffuse, ColourOut, n);
      const uint32_t* alpha =
          Operation(D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, tex, diffuse, AlphaOut, n);
      out = colour;
      if (colour != alpha) {
        for (int i = 0; i < n; ++i) Pixel[i] = (colour[i] & 0xFFFFFFu) | (alpha[i] & 0xFF000000u);
        out = Pixel;
      }
    }
    if (!stencilFirst && (AlphaTest || Depth)) {
      for (int i = 0; i < n; ++i) {
        bool keep = !AlphaTest || Pass[out[i] >> 24];
        if (keep && Depth) keep = P.DepthStencil(x + i, y, ChunkDepth(e, i));
        Keep[i] = keep ? 0xFFFFFFFFu : 0;
        all = all && keep;
      }
    }
    auto* target = reinterpret_cast<uint32_t*>(S.Target->Bits() + size_t(y) * S.Target->Pitch()) + x;
    Prefetch(target, S.Target->Pitch(), n);
    if (all && TextureOnly && FromTexture && DirectWrite) return Emit(target, out, size_t(n), Blend);
    FlushRun();
    if (all && P.Mask == 0xFFFFFFFFu) {
      switch (Blend) {
        case BlendKind::None:
          return D3D9Kernels::Copy(out, target, size_t(n));
        // Blended in place where the target keeps its alpha.
        case BlendKind::Over:
          if (!P.NoAlpha) return D3D9Kernels::Over(out, target, target, size_t(n));
          break;
        case BlendKind::SrcAlpha:
          if (!P.NoAlpha) return D3D9Kernels::SrcAlpha(out, target, target, size_t(n));
          break;
        case BlendKind::Add:
          if (!P.NoAlpha) return D3D9Kernels::AddSat(out, target, target, size_t(n));
          break;
        case BlendKind::Other:
          break;
      }
    }
    // Where the loops blend in place, the runs that passed go straight
    // into the target and the rest stays: one pass over it, not three.
    if (DirectWrite) {
      for (int i = 0; i < n;) {
        while (i < n && !Keep[i]) ++i;
        int j = i;
        while (j < n && Keep[j]) ++j;
        if (j > i) Blit(out + i, target + i, size_t(j - i));
        i = j;
      }
      return;
    }
    const uint32_t opaque = P.NoAlpha ? 0xFF000000u : 0;
    for (int i = 0; i < n; ++i) Dest[i] = target[i] | opaque;
    const uint32_t* result = out;
    switch (Blend) {
      case BlendKind::None:
        break;
      case BlendKind::Over:
        D3D9Kernels::Over(out, Dest, Blended, n), result = Blended;
        break;
      case BlendKind::SrcAlpha:
        D3D9Kernels::SrcAlpha(out, Dest, Blended, n), result = Blended;
        break;
      case BlendKind::Add:
        D3D9Kernels::AddSat(out, Dest, Blended, n), result = Blended;
        break;
      case BlendKind::Other:
        for (int i = 0; i < n; ++i) {
          uint32_t s[4];
          Pipeline::Unpack(out[i], s);
          Blended[i] = P.Blend(s, Dest[i]);
        }
        result = Blended;
        break;
    }
    D3D9Kernels::Merge(result, Dest, all ? White : Keep, P.Mask, target, size_t(n));
  }

  Pipeline& P;
  const D3D9DrawState& S;
  const uint32_t* R;
  const Edges* T = nullptr;
  bool Usable = false, NeedTex = false, Depth = false, AlphaTest = false, Flat = false, Filled = false,
       TextureOnly = false, FromTexture = false, DirectWrite = false, Direct = false;
  uint32_t FilledColour = 0;
  struct {
    uint32_t* Target;
    const uint32_t* Src;
    size_t N;
    BlendKind Mode;
  } Pending{nullptr, nullptr, 0, BlendKind::None};
  BlendKind Blend = BlendKind::None;
  bool Pass[256];
  int64_t Step[3] = {0, 0, 0};
  Axis U, V;
  uint32_t C00[kChunk], C10[kChunk], C01[kChunk], C11[kChunk], Ax[kChunk], Ay[kChunk];
  uint32_t White[kChunk], Factor[kChunk], Diffuse[kChunk], Gouraud[kChunk], Tex[kChunk], ArgA[kChunk],
      ArgB[kChunk], ColourOut[kChunk], AlphaOut[kChunk], Pixel[kChunk], Keep[kChunk], Dest[kChunk],
      Blended[kChunk];
};

// The span path takes a batch of a draw's triangles a row at a time, each
// row through the triangles in their order: every pixel still sees them in
// the draw's order, and runs of triangles that share a row (a quad's two
// halves) meet while the row is at hand, to be joined.
class Triangles {
 public:
  Triangles(Pipeline& p, SpanShader* fast) : P(p), Fast(fast) {
    if (Fast) Batch.reserve(kBatch);  // Edges point into the batch
  }
  ~Triangles() { Flush(); }

  void Add(uint32_t cull, const Vertex& a, const Vertex& b, const Vertex& c) {
    if (!Fast) {
      Edges t;
      if (SetUp(P, cull, a, b, c, t)) ReferenceTriangle(P, t, t.Py0, t.Py1);
      return;
    }
    Item& item = Batch.emplace_back();
    item.V[0] = a, item.V[1] = b, item.V[2] = c;
    if (!SetUp(P, cull, item.V[0], item.V[1], item.V[2], item.E)) return Batch.pop_back();
    Fast->Prepare(item.E, item.Pr);
    if (Batch.size() == kBatch) Flush();
  }

  void Flush() {
    if (Batch.empty()) return;
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (const auto& item : Batch) top = std::min(top, item.E.Py0), bottom = std::max(bottom, item.E.Py1);
    for (int64_t row = top; row <= bottom; ++row)
      for (const auto& item : Batch) {
        if (row < item.E.Py0 || row > item.E.Py1) continue;
        const int32_t from = int32_t(row), to = int32_t(row);
        if (item.Pr.Ok) {
          Fast->Rows(item.E, item.Pr, from, to);
        } else {
          Fast->FlushRun();
          ReferenceTriangle(P, item.E, from, to);
        }
      }
    Fast->FlushRun();
    Batch.clear();
  }

 private:
  static constexpr size_t kBatch = 64;
  struct Item {
    Vertex V[3];
    Edges E;
    SpanShader::Prepared Pr;
  };
  Pipeline& P;
  SpanShader* Fast;
  std::vector<Item> Batch;
};

// Lines step one pixel along the longer axis, from the start rounded to the
// nearest pixel centre to the end rounded the same way (the end included
// while D3DRS_LASTPIXEL is on); the other coordinate is the line's value
// there rounded to the nearest centre (halves round up).
void Line(Pipeline& p, bool lastPixel, bool fast, const Vertex& a, const Vertex& b) {
  if (!a.Valid || !b.Valid) return;
  const bool xMajor = std::fabs(b.X - a.X) >= std::fabs(b.Y - a.Y);
  const double a0 = xMajor ? a.X : a.Y, a1 = xMajor ? b.X : b.Y;
  const double m0 = xMajor ? a.Y : a.X, m1 = xMajor ? b.Y : b.X;
  const int64_t i0 = int64_t(std::floor(a0 + 0.5)), i1 = int64_t(std::floor(a1 + 0.5));
  const int64_t step = i1 >= i0 ? 1 : -1;
  const int64_t last = lastPixel ? i1 : i1 - step;
  if (!lastPixel && i0 == i1) return;
  // One colour and no texels: every pixel gets the same fragment, shaded
  // and alpha-tested once (t * 0 adds nothing to a colour).
  const bool uniform = fast && a.C[0] == b.C[0] && a.C[1] == b.C[1] && a.C[2] == b.C[2] && a.C[3] == b.C[3] &&
                       !(p.S.Texture && p.NeedsTexture());
  uint32_t out[4] = {}, src = 0;
  if (uniform) {
    static constexpr uint32_t kWhite[4] = {255, 255, 255, 255};
    uint32_t cc[4];
    Colour(a.C, cc);
    if (!p.Combine(cc, kWhite, out)) return;
    src = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
  }
  for (int64_t i = i0;; i += step) {
    const double t = a1 == a0 ? 0 : std::clamp((double(i) - a0) / (a1 - a0), 0.0, 1.0);
    const double minor = a1 == a0 ? m0 : m0 + (double(i) - a0) / (a1 - a0) * (m1 - m0);
    const int64_t mi = int64_t(std::floor(minor + 0.5));
    const int64_t px = xMajor ? i : mi, py = xMajor ? mi : i;
    if (px >= p.X0 && px < p.X1 && py >= p.Y0 && py < p.Y1) {
      if (uniform) {
        p.Put(int32_t(px), int32_t(py), a.Z + t * (b.Z - a.Z), out, src);
      } else {
        double col[4];
        for (int k = 0; k < 4; ++k) col[k] = a.C[k] + t * (b.C[k] - a.C[k]);
        uint32_t cc[4];
        Colour(col, cc);
        p.Shade(int32_t(px), int32_t(py), a.Z + t * (b.Z - a.Z), cc, a.U + t * (b.U - a.U),
                a.V + t * (b.V - a.V));
      }
    }
    if (i == last) break;
  }
}

void Point(Pipeline& p, const Vertex& a) {
  if (!a.Valid) return;
  const int64_t px = int64_t(std::floor(a.X + 0.5)), py = int64_t(std::floor(a.Y + 0.5));
  if (px < p.X0 || px >= p.X1 || py < p.Y0 || py >= p.Y1) return;
  uint32_t cc[4];
  Colour(a.C, cc);
  p.Shade(int32_t(px), int32_t(py), a.Z, cc, a.U, a.V);
}

std::atomic<D3D9RasterPath> gPath{D3D9RasterPath::Span};

bool HasTriangles(uint32_t type) {
  return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
}

}  // namespace

void D3D9SetRasterPath(D3D9RasterPath path) { gPath.store(path, std::memory_order_relaxed); }
D3D9RasterPath D3D9GetRasterPath() { return gPath.load(std::memory_order_relaxed); }

uint32_t D3D9VertexSize(uint32_t fvf) { return LayoutOf(fvf).Size; }

uint64_t D3D9VerticesFor(uint32_t type, uint32_t n) {
  if (n == 0) return 0;
  switch (type) {
    case D3DPT_POINTLIST:
      return n;
    case D3DPT_LINELIST:
      return uint64_t(n) * 2;
    case D3DPT_LINESTRIP:
      return uint64_t(n) + 1;
    case D3DPT_TRIANGLELIST:
      return uint64_t(n) * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return uint64_t(n) + 2;
    default:
      return 0;
  }
}

HRESULT D3D9Rasterise(const D3D9DrawState& s, const D3D9DrawCall& call) {
  const Layout l = LayoutOf(call.FVF);
  if (l.Size == 0 || call.Stride < l.Size || !s.Target || !D3D9FormatOf(s.Target->Desc().Format).Rgb)
    return D3DERR_INVALIDCALL;
  if (s.Texture && !D3D9FormatOf(s.Texture->Desc().Format).Rgb) return D3DERR_INVALIDCALL;
  const uint64_t count = D3D9VerticesFor(call.Type, call.PrimitiveCount);
  if (count == 0) return D3DERR_INVALIDCALL;
  // Indexed draws fetch each vertex the indices name once (16-bit indices
  // bound the cache); others fetch as they go.
  const size_t cached = call.Indices ? std::min<size_t>(call.VertexCount, 0x10000) : 0;
  std::vector<Vertex> fetched(cached);
  std::vector<bool> done(cached, false);
  const auto vertex = [&](uint64_t n) -> Vertex {
    if (!call.Indices) return Fetch(s, l, call.Vertices + size_t(n) * call.Stride);
    const uint32_t i = call.Indices[n];
    if (i >= cached) return Vertex{0, 0, 0, 1, {}, 0, 0, false};
    if (!done[i]) fetched[i] = Fetch(s, l, call.Vertices + size_t(i) * call.Stride), done[i] = true;
    return fetched[i];
  };
  Pipeline p(s);
  if (p.X0 >= p.X1 || p.Y0 >= p.Y1) return D3D_OK;
  std::optional<SpanShader> span;
  const bool spanPath = gPath.load(std::memory_order_relaxed) == D3D9RasterPath::Span;
  if (spanPath && HasTriangles(call.Type)) span.emplace(p);
  SpanShader* fast = span ? &*span : nullptr;
  const uint32_t cull = s.Render[D3DRS_CULLMODE];
  const bool lastPixel = s.Render[D3DRS_LASTPIXEL] != 0;
  const uint32_t n = call.PrimitiveCount;
  Triangles triangles(p, fast);
  for (uint32_t i = 0; i < n; ++i) {
    switch (call.Type) {
      case D3DPT_POINTLIST:
        Point(p, vertex(i));
        break;
      case D3DPT_LINELIST:
        Line(p, lastPixel, spanPath, vertex(2ull * i), vertex(2ull * i + 1));
        break;
      case D3DPT_LINESTRIP:
        Line(p, lastPixel, spanPath, vertex(i), vertex(i + 1ull));
        break;
      case D3DPT_TRIANGLELIST:
        triangles.Add(cull, vertex(3ull * i), vertex(3ull * i + 1), vertex(3ull * i + 2));
        break;
      case D3DPT_TRIANGLESTRIP:
        if (i % 2 == 0)
          triangles.Add(cull, vertex(i), vertex(i + 1ull), vertex(i + 2ull));
        else
          triangles.Add(cull, vertex(i + 1ull), vertex(i), vertex(i + 2ull));
        break;
      case D3DPT_TRIANGLEFAN:
        triangles.Add(cull, vertex(0), vertex(i + 1ull), vertex(i + 2ull));
        break;
      default:
        return D3DERR_INVALIDCALL;
    }
  }
  return D3D_OK;
}

}  // namespace duzudora
