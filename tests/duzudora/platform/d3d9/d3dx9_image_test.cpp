/*
 * Builds small picture files in memory, loads them through the D3DX image functions and compares
 * the texture's pixels with the known source. The BMP, DDS and PNG builders all encode the same
 * six colours, so one table serves every format, and the damaged files are made by cutting or
 * patching their output. Further tests cover JPEG decoding, resizing and mip chains, and a PNG
 * saved and read back. The last two tests leave images aside and check a sprite's batches,
 * transform and device reference.
 */
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "d3d9_fixture.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "tests/support/plain_jpeg.h"

namespace duzudora::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, lowest first. A colour 0x102030 written with n = 3 becomes 30 20
// 10, which is the blue, green, red order of a BMP row.
void Le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Highest byte first, as PNG stores its sizes and checksums.
void Be(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// The 3 x 2 picture every fixture holds.
const uint32_t kPicture[6] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF0F1E2D};

Bytes Bmp(int bits, bool topDown) {
  // Rows are padded to a multiple of four bytes. At 24 bits the three pixels take 9 bytes and the
  // stride is 12; at 32 bits they fill the 12 exactly.
  const uint32_t stride = (3 * bits + 31) / 32 * 4;
  Bytes b = {'B', 'M'};
  Le(b, 54 + stride * 2, 4), Le(b, 0, 4), Le(b, 54, 4);
  // A negative height marks rows stored from the top down.
  Le(b, 40, 4), Le(b, 3, 4), Le(b, topDown ? uint32_t(-2) : 2u, 4), Le(b, 1, 2), Le(b, bits, 2);
  Le(b, 0, 4), Le(b, stride * 2, 4), Le(b, 0, 4), Le(b, 0, 4), Le(b, 0, 4), Le(b, 0, 4);
  for (int row = 0; row < 2; ++row) {
    // The usual BMP starts with the bottom row, so row 0 of the file holds picture row 1.
    const int y = topDown ? row : 1 - row;
    const size_t start = b.size();
    // The alpha byte is masked off, so a 32-bit file holds 0 there. The loaded pixel must still be
    // opaque, because the format has no alpha.
    for (int x = 0; x < 3; ++x) Le(b, kPicture[y * 3 + x] & 0xFFFFFF, bits / 8);
    while (b.size() - start < stride) b.push_back(0);
  }
  return b;
}

// Uncompressed DDS with the given masks (R, G, B, A).
Bytes Dds(int bits, uint32_t r, uint32_t g, uint32_t bl, uint32_t a, uint8_t alpha = 0xFF) {
  Bytes b = {'D', 'D', 'S', ' '};
  // Height comes before width. With the magic the header takes 128 bytes, so the pixels start
  // there, and the offsets patched in the bad-file test count from the magic too.
  Le(b, 124, 4), Le(b, 0x100F, 4), Le(b, 2, 4), Le(b, 3, 4), Le(b, 3 * bits / 8, 4), Le(b, 0, 4), Le(b, 1, 4);
  for (int i = 0; i < 11; ++i) Le(b, 0, 4);
  Le(b, 32, 4), Le(b, 0x40 | (a ? 1 : 0), 4), Le(b, 0, 4), Le(b, bits, 4);
  Le(b, r, 4), Le(b, g, 4), Le(b, bl, 4), Le(b, a, 4);
  Le(b, 0x1000, 4), Le(b, 0, 4), Le(b, 0, 4), Le(b, 0, 4), Le(b, 0, 4);
  for (uint32_t c : kPicture) {
    const uint32_t red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
    // Moves an 8-bit value up to the lowest set bit of its mask: 0x10 with mask 0xFF0000 becomes
    // 0x100000. An empty mask gives 0, which drops alpha from the 24-bit file. The value is not
    // cut to the mask, so masks must be at least eight bits wide.
    const auto at = [](uint32_t mask, uint32_t v) {
      uint32_t s = 0;
      while (mask && !(mask & 1)) mask >>= 1, ++s;
      return mask ? v << s : 0;
    };
    Le(b, at(r, red) | at(g, green) | at(bl, blue) | at(a, alpha), bits / 8);
  }
  return b;
}

// The length counts the body alone, while the checksum covers the type and the body. That is why
// start is taken after the length has been written.
void Chunk(Bytes& out, const char* type, const Bytes& body) {
  Be(out, uint32_t(body.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  Be(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// RGB PNG, the first row with the Sub filter, the second with Up.
Bytes Png() {
  Bytes raw;
  for (int y = 0; y < 2; ++y) {
    // Each row begins with its filter number, 1 for Sub and 2 for Up.
    raw.push_back(y == 0 ? 1 : 2);
    for (int x = 0; x < 3; ++x)
      for (int s : {16, 8, 0}) {
        const uint8_t v = uint8_t(kPicture[y * 3 + x] >> s);
        // Sub refers to the pixel on the left, or 0 at the row's start, and Up to the pixel above.
        // Differences wrap at 256: the last pixel's red is 0x0F - 0x70, stored as 0x9F, and the
        // decoder must wrap the same way when adding.
        const uint8_t ref = y == 0 ? (x ? uint8_t(kPicture[x - 1] >> s) : 0) : uint8_t(kPicture[x] >> s);
        raw.push_back(uint8_t(v - ref));
      }
  }
  // compress needs room for the worst case and then writes the real size into n, so the buffer is
  // shortened before it becomes a chunk.
  uLongf n = compressBound(uLong(raw.size()));
  Bytes packed(n);
  compress(packed.data(), &n, raw.data(), uLong(raw.size()));
  packed.resize(n);
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Be(ihdr, 3), Be(ihdr, 2);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  Chunk(out, "IHDR", ihdr), Chunk(out, "IDAT", packed), Chunk(out, "IEND", {});
  return out;
}

// Holds at most one texture at a time. Load replaces it, At reads from it and TearDown releases it
// before the base class runs.
class D3DXImageTest : public D3D9Test {
 protected:
  HRESULT Load(const Bytes& b, uint32_t w, uint32_t h, uint32_t levels, D3DFORMAT f = D3DFMT_A8R8G8B8) {
    // Clearing the pointer first lets a test see that a failed load left no texture, and keeps
    // TearDown from releasing the old one twice.
    if (Texture) Texture->Release(), Texture = nullptr;
    return D3DXCreateTextureFromFileInMemoryEx(Device, b.data(), uint32_t(b.size()), w, h, levels, 0, f,
                                               D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, &Info, nullptr,
                                               &Texture);
  }
  // Each read takes and returns its own surface reference, so tests may call this freely in loops.
  // A texture must have been loaded before.
  uint32_t At(uint32_t level, int x, int y) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(Texture->GetSurfaceLevel(level, &s), D3D_OK);
    const uint32_t c = Pixel(s, x, y);
    s->Release();
    return c;
  }
  void TearDown() override {
    if (Texture) Texture->Release();
    D3D9Test::TearDown();
  }
  IDirect3DTexture9* Texture = nullptr;
  D3DXIMAGE_INFO Info;
};

TEST_F(D3DXImageTest, FixturesDecodeToTheirPixels) {
  struct Case {
    const char* Name;
    Bytes Data;
    D3DXIMAGE_FILEFORMAT File;
    D3DFORMAT Format;
  } cases[] = {
      {"bmp24", Bmp(24, false), D3DXIFF_BMP, D3DFMT_R8G8B8},
      {"bmp32 top-down", Bmp(32, true), D3DXIFF_BMP, D3DFMT_X8R8G8B8},
      {"dds argb", Dds(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), D3DXIFF_DDS, D3DFMT_A8R8G8B8},
      {"dds abgr", Dds(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), D3DXIFF_DDS, D3DFMT_A8R8G8B8},
      {"dds rgb24", Dds(24, 0xFF0000, 0xFF00, 0xFF, 0), D3DXIFF_DDS, D3DFMT_R8G8B8},
      {"png", Png(), D3DXIFF_PNG, D3DFMT_X8R8G8B8},
  };
  for (const auto& c : cases) {
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(c.Data.data(), uint32_t(c.Data.size()), &info), D3D_OK)
        << c.Name;
    EXPECT_EQ(info.Width, 3u) << c.Name;
    EXPECT_EQ(info.Height, 2u) << c.Name;
    EXPECT_EQ(info.ImageFileFormat, c.File) << c.Name;
    EXPECT_EQ(info.Format, c.Format) << c.Name;
    // D3DX_DEFAULT for the width and 0 for the height both keep the file's own size, so no scaling
    // disturbs the comparison. The decoded pixels must also have alpha 0xFF, whether or not the
    // file stores any.
    ASSERT_EQ(Load(c.Data, D3DX_DEFAULT, 0, 1), D3D_OK) << c.Name;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At(0, i % 3, i / 3), kPicture[i]) << c.Name << " pixel " << i;
  }
}

TEST_F(D3DXImageTest, JpegDecodesLikeLibjpegAndNearTheSource) {
  const zqtest::StreamKind kinds[] = {{"colour 4:2:0", 3, 2, 2, false, 0, false},
                                      {"grey", 1, 1, 1, false, 0, false},
                                      {"progressive", 3, 1, 1, true, 0, false}};
  const Bytes source = zqtest::TestPictureRgb(24, 16);
  for (const auto& kind : kinds) {
    const Bytes jpeg = zqtest::MakeStream(kind, 24, 16);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(jpeg.data(), uint32_t(jpeg.size()), &info), D3D_OK)
        << kind.name;
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, 24u);
    EXPECT_EQ(info.Height, 16u);
    ASSERT_EQ(Load(jpeg, 0, 0, 1), D3D_OK) << kind.name;
    const auto plain = zqtest::PlainDecode(jpeg, 2, 1);
    ASSERT_EQ(plain.pixels.size(), 24u * 16 * 3);
    int worst = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        const uint8_t* ref = &plain.pixels[(y * 24 + x) * 3];
        const uint32_t got = At(0, x, y);
        // The match with the reference decoder has to be exact, with alpha filled in as opaque.
        ASSERT_EQ(got, 0xFF000000u | uint32_t(ref[0]) << 16 | uint32_t(ref[1]) << 8 | ref[2]) << kind.name;
        // A grey stream has lost the source's colours, so only the three-component kinds are
        // compared with the source, and loosely, since JPEG is lossy.
        if (kind.components == 3)
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst,
                             std::abs(int(source[(y * 24 + x) * 3 + c]) - int((got >> (16 - 8 * c)) & 0xFF)));
      }
    EXPECT_LE(worst, 40) << kind.name;
  }
  const Bytes jpeg = zqtest::MakeStream(kinds[0], 24, 16);
  // Half a stream must fail as a whole rather than give a partly decoded picture.
  Bytes cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  EXPECT_EQ(Load(cut, 0, 0, 1), D3DXERR_INVALIDDATA);
  EXPECT_EQ(Texture, nullptr);
  Bytes huge = jpeg;
  // The frame header's height and width.
  for (size_t i = 2; i + 9 < huge.size(); ++i)
    if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
      // Bytes 5 and 7 after the marker are the high bytes of height and width. The 16 rows become
      // 0xFF10 = 65296 and the 24 columns 0xFF18 = 65304, which has to be refused from the header
      // alone.
      huge[i + 5] = 0xFF, huge[i + 7] = 0xFF;
      break;
    }
  D3DXIMAGE_INFO info;
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(huge.data(), uint32_t(huge.size()), &info), D3DXERR_INVALIDDATA);
}

TEST_F(D3DXImageTest, ResizesAndBuildsBoxFilteredChains) {
  const Bytes png = Png();
  ASSERT_EQ(Load(png, 32, 32, 1), D3D_OK);
  D3DSURFACE_DESC d;
  Texture->GetLevelDesc(0, &d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 32u);
  // Opposite corners of the enlarged picture must keep the exact colours of the source corners.
  EXPECT_EQ(At(0, 0, 0), kPicture[0]);
  EXPECT_EQ(At(0, 31, 31), kPicture[5]);
  // Full chain of a 3 x 2 picture: 3x2, 1x1; the last level is the mean of all.
  ASSERT_EQ(Load(png, 0, D3DX_DEFAULT, 0), D3D_OK);
  ASSERT_EQ(Texture->GetLevelCount(), 2u);
  Texture->GetLevelDesc(1, &d);
  EXPECT_EQ(d.Width, 1u);
  uint32_t mean = 0xFF000000;
  for (int s : {0, 8, 16}) {
    uint32_t sum = 0;
    for (uint32_t c : kPicture) sum += (c >> s) & 0xFF;
    // Adding half the divisor rounds to nearest: the blue bytes sum to 765, and (765 + 3) / 6
    // gives 128.
    mean |= ((sum + 3) / 6) << s;
  }
  EXPECT_EQ(At(1, 0, 0), mean);
  // 32 x 32 with every level: 6 levels, each the 2 x 2 mean of the one above.
  ASSERT_EQ(Load(png, 32, 32, D3DX_DEFAULT), D3D_OK);
  // The sides run 32, 16, 8, 4, 2, 1.
  EXPECT_EQ(Texture->GetLevelCount(), 6u);
  // Only the top left pixel of each level is checked, against the four pixels it was made from.
  // Rounding happens anew at each level, so the expected value comes from the level above and not
  // from the full picture.
  for (uint32_t level = 1; level < 6; ++level) {
    uint32_t expected = 0;
    for (int s = 0; s < 32; s += 8) {
      uint32_t sum = 0;
      for (int i = 0; i < 4; ++i) sum += (At(level - 1, i % 2, i / 2) >> s) & 0xFF;
      expected |= ((sum + 2) / 4) << s;
    }
    EXPECT_EQ(At(level, 0, 0), expected) << level;
  }
}

// An automatically mipmapped texture shows one level whatever count is
// asked, and a count above one is refused as D3D9 does.
TEST_F(D3DXImageTest, AutoGeneratedMipmapsShowOneLevel) {
  const Bytes png = Png();
  for (uint32_t levels : {0u, 1u, uint32_t(D3DX_DEFAULT)}) {
    if (Texture) Texture->Release(), Texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device, png.data(), uint32_t(png.size()), 32, 32, levels,
                                                  D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, &Info, nullptr, &Texture),
              D3D_OK)
        << levels;
    EXPECT_EQ(Texture->GetLevelCount(), 1u) << levels;
    EXPECT_EQ(At(0, 31, 31), kPicture[5]) << levels;
  }
  // Emptied by hand, since this call bypasses Load and the null check below must speak for the
  // refused call.
  Texture->Release(), Texture = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device, png.data(), uint32_t(png.size()), 32, 32, 2,
                                                D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                D3DX_DEFAULT, D3DX_DEFAULT, 0, &Info, nullptr, &Texture),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(Texture, nullptr);
}

TEST_F(D3DXImageTest, SavedPngReloadsIdentical) {
  ASSERT_EQ(
      Device->CreateTexture(5, 3, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &Texture, nullptr),
      D3D_OK);
  IDirect3DSurface9* s = nullptr;
  Texture->GetSurfaceLevel(0, &s);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      Put(s, x, y, uint32_t(x * 0x33 + y * 0x11) << 24 | uint32_t(x * 0x1234567 + y * 0x89));
  s->Release();
  // The process id keeps test runs at the same time from writing to one file.
  const auto path =
      std::filesystem::temp_directory_path() / ("d3dx_save_" + std::to_string(::getpid()) + ".png");
  ASSERT_EQ(D3DXSaveTextureToFileW(path.u16string().c_str(), D3DXIFF_PNG, Texture, nullptr), D3D_OK);
  IDirect3DTexture9* reloaded = nullptr;
  // D3DFMT_UNKNOWN leaves the format to the file, so finding A8R8G8B8 below shows that alpha was
  // saved.
  ASSERT_EQ(D3DXCreateTextureFromFileExW(Device, path.u16string().c_str(), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                         &reloaded),
            D3D_OK);
  std::filesystem::remove(path);
  IDirect3DSurface9* a = nullptr;
  IDirect3DSurface9* b = nullptr;
  Texture->GetSurfaceLevel(0, &a), reloaded->GetSurfaceLevel(0, &b);
  EXPECT_EQ(b->Desc().Format, D3DFMT_A8R8G8B8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(b, x, y), Pixel(a, x, y));
  a->Release(), b->Release(), reloaded->Release();
  // The pointer still holds the address of the released texture here, so the null check proves
  // that a failed load clears its output.
  EXPECT_EQ(D3DXCreateTextureFromFileExW(Device, u"/nonexistent/picture.png", 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_DEFAULT, 0, 0, 0, nullptr, nullptr, &reloaded),
            D3DERR_NOTFOUND);
  EXPECT_EQ(reloaded, nullptr);
}

TEST_F(D3DXImageTest, BadFilesFailWithoutATexture) {
  const auto truncate = [](Bytes b, size_t n) { return b.resize(b.size() - n), b; };
  // Overwrites four bytes at a file offset, which must lie at least four bytes before the end.
  const auto patch = [](Bytes b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  Bytes png = Png();
  Bytes badCrcFree = png;
  // The signature takes 8 bytes, the IHDR chunk 25 and the IDAT length and type 8, so the packed
  // data starts at byte 41.
  badCrcFree[45] ^= 0xFF;  // inside the compressed rows
  Bytes huge = Png();
  // Byte 16 is the highest of the width, which turns 3 into 0x7F000003.
  huge[16] = 0x7F;  // width far beyond the cap
  struct Case {
    const char* Name;
    Bytes Data;
    // True by default, so only files whose header can still be read need to say otherwise.
    bool HeaderBad = true;
  } cases[] = {
      {"empty magic", Bytes(64, 0)},
      {"truncated dds", truncate(Dds(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 1)},
      {"dds header only", truncate(Dds(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 24)},
      {"dds fourcc", patch(Dds(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 80, 0x4)},
      {"dds 16-bit masks", patch(Dds(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 92, 0xF800)},
      {"dds huge", patch(Dds(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 16, 100000)},
      {"bmp huge", patch(patch(Bmp(24, false), 18, 100000), 22, 100000)},
      {"bmp truncated", truncate(Bmp(24, false), 3), true},
      {"bmp compressed", patch(Bmp(24, false), 30, 1)},
      {"png truncated", truncate(Png(), 20), false},
      {"png corrupt rows", badCrcFree, false},
      {"png huge", huge},
  };
  for (const auto& c : cases) {
    D3DXIMAGE_INFO info;
    const HRESULT hr = D3DXGetImageInfoFromFileInMemory(c.Data.data(), uint32_t(c.Data.size()), &info);
    // Every entry must fail to load, even where reading the header succeeds.
    EXPECT_EQ(Load(c.Data, 0, 0, 1), D3DXERR_INVALIDDATA) << c.Name;
    EXPECT_EQ(Texture, nullptr) << c.Name;
    // The header alone may be sound when only the pixel data is cut or corrupt.
    if (c.HeaderBad) {
      EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << c.Name;
    }
  }
  // A null buffer is a wrong call and not a bad file, so the error differs from the ones above.
  EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(nullptr, 10, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace duzudora::test

namespace duzudora::test {
namespace {

TEST_F(D3D9Test, SpriteSurvivesLossAndResetAndKeepsItsDevice) {
  ID3DXSprite* sprite = nullptr;
  EXPECT_EQ(D3DXCreateSprite(nullptr, &sprite), D3DERR_INVALIDCALL);
  ASSERT_EQ(D3DXCreateSprite(Device, &sprite), D3D_OK);
  Device->InjectLoss();
  // The sprite is told of the loss before Reset and of the recovery after it; Lost follows these
  // two calls.
  EXPECT_EQ(sprite->OnLostDevice(), D3D_OK);
  EXPECT_TRUE(sprite->Lost());
  auto p = Params();
  ASSERT_EQ(Device->Reset(&p), D3D_OK);
  EXPECT_EQ(sprite->OnResetDevice(), D3D_OK);
  EXPECT_FALSE(sprite->Lost());
  // The sprite's reference keeps the device alive after the caller lets go.
  Device->Release(), Device = nullptr;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(sprite->GetDevice(&device), D3D_OK);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  // GetDevice added a reference of its own, which goes back before the sprite gives up the one
  // that kept the device alive.
  device->Release();
  sprite->Release();
}

TEST_F(D3D9Test, SpriteBatchNestsNeverAndKeepsItsTransform) {
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(Device, &sprite), D3D_OK);
  EXPECT_EQ(sprite->End(), D3DERR_INVALIDCALL);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE), D3D_OK);
  EXPECT_TRUE(sprite->InBatch());
  EXPECT_EQ(sprite->BatchFlags(), 0x30u);
  // The refused Begin leaves the open batch as it was, so the later End still succeeds.
  EXPECT_EQ(sprite->Begin(0), D3DERR_INVALIDCALL);
  D3DMATRIX scale{};
  scale.m[0][0] = 2, scale.m[1][1] = 3, scale.m[2][2] = 1, scale.m[3][3] = 1;
  ASSERT_EQ(sprite->SetTransform(&scale), D3D_OK);
  // A null matrix is refused and the scale set before it stays, as the read below shows.
  EXPECT_EQ(sprite->SetTransform(nullptr), D3DERR_INVALIDCALL);
  D3DMATRIX back{};
  ASSERT_EQ(sprite->GetTransform(&back), D3D_OK);
  EXPECT_EQ(back.m[0][0], 2.0f);
  EXPECT_EQ(back.m[1][1], 3.0f);
  ASSERT_EQ(sprite->End(), D3D_OK);
  EXPECT_FALSE(sprite->InBatch());
  sprite->OnLostDevice();
  // A lost sprite cannot open a batch, even though none is open now.
  EXPECT_EQ(sprite->Begin(0), D3DERR_INVALIDCALL);
  sprite->Release();
}

}  // namespace
}  // namespace duzudora::test
