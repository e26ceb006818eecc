// ZQImage memory format: saving and loading against memcpy of the same bytes.
#include <cstring>
#include <vector>

#include "bench/image_bench_util.h"
#include "main/target/windll/image/zqimage.h"
#include "tests/support/test_frame_manager.h"

namespace {

using zqlib::CZQImage;
using zqlib::PixelFormat;

// One manager serves the whole run and is never deleted. Calling this clears its records, which
// the load and copy benchmarks do inside their timed part.
zqtest::TestFrameManager& Frames() {
  static zqtest::TestFrameManager* m = new zqtest::TestFrameManager;
  m->ClearRecords();
  return *m;
}

// Clears the records first, then passes the image on. release() gives up the unique_ptr's
// ownership, so the image is not deleted when this function returns.
void Make(CZQImage& img, PixelFormat fmt, int w, int h) {
  Frames();
  img.Install(zqbench::RandomImage(fmt, w, h).release());
}

// Both buffers are allocated before timing starts, so neither side pays for memory.
void SaveVsMemcpy(benchmark::State& state, PixelFormat fmt) {
  CZQImage img;
  Make(img, fmt, int(state.range(0)), int(state.range(1)));
  std::vector<uint8_t> block(size_t(img.GetSizeOfSaved()));
  std::vector<uint8_t> plain(block.size());
  const auto* src = img.GetPtrAs<uint8_t>();
  zqbench::Compare(
      state, double(block.size()) / 1e9, "GB/s",
      [&] {
        img.SaveToBuff(block.data());
        benchmark::DoNotOptimize(block.data());
      },
      [&] {
        // Copies 32 bytes less than the saved size. Both rates are worked out from the full block
        // size, so the ratio is simply the peer's time over ours.
        memcpy(plain.data(), src, plain.size() - 32);
        benchmark::DoNotOptimize(plain.data());
      });
}

// The block is saved once up front and then loaded again and again into the same target, so ours
// also includes whatever the target does to replace its previous image.
void LoadVsMemcpy(benchmark::State& state, PixelFormat fmt) {
  CZQImage img;
  Make(img, fmt, int(state.range(0)), int(state.range(1)));
  std::vector<uint8_t> block(size_t(img.GetSizeOfSaved()));
  img.SaveToBuff(block.data());
  std::vector<uint8_t> plain(block.size());
  CZQImage target;
  zqbench::Compare(
      state, double(block.size()) / 1e9, "GB/s",
      [&] {
        Frames();
        target.LoadFromBuff(block.data(), int32_t(block.size()));
      },
      [&] {
        memcpy(plain.data(), block.data(), block.size());
        benchmark::DoNotOptimize(plain.data());
      });
}

void BM_SaveGray(benchmark::State& s) { SaveVsMemcpy(s, PixelFormat::GRAY); }
void BM_SaveRGB(benchmark::State& s) { SaveVsMemcpy(s, PixelFormat::RGB); }
void BM_LoadGray(benchmark::State& s) { LoadVsMemcpy(s, PixelFormat::GRAY); }
void BM_LoadRGB(benchmark::State& s) { LoadVsMemcpy(s, PixelFormat::RGB); }
BENCHMARK(BM_SaveGray)->Args({1920, 1080})->Args({640, 480});
BENCHMARK(BM_SaveRGB)->Args({1920, 1080})->Args({640, 480});
BENCHMARK(BM_LoadGray)->Args({1920, 1080})->Args({640, 480});
BENCHMARK(BM_LoadRGB)->Args({1920, 1080})->Args({640, 480});

// Counts pixels instead of bytes, as the saved block has its own size from GetSizeOfSaved while
// the peer copies one byte per pixel, 2073600 in all.
void BM_Bool8Pack(benchmark::State& state) {
  CZQImage img;
  Make(img, PixelFormat::BOOL8, 1920, 1080);
  std::vector<uint8_t> block(size_t(img.GetSizeOfSaved()));
  std::vector<uint8_t> plain(1920 * 1080);
  zqbench::Compare(
      state, 1920.0 * 1080 / 1e6, "MPix/s", [&] { img.SaveToBuff(block.data()); },
      [&] {
        // One memcpy takes the whole plane, which relies on rows that follow each other without a
        // gap at this width.
        memcpy(plain.data(), img.GetPtrAs<uint8_t>(), plain.size());
        benchmark::DoNotOptimize(plain.data());
      });
}
BENCHMARK(BM_Bool8Pack);

// The peer copies the unpacked pixels of img, not the saved block, so it moves as many bytes as
// the load has pixels.
void BM_Bool8Unpack(benchmark::State& state) {
  CZQImage img;
  Make(img, PixelFormat::BOOL8, 1920, 1080);
  std::vector<uint8_t> block(size_t(img.GetSizeOfSaved()));
  img.SaveToBuff(block.data());
  std::vector<uint8_t> plain(1920 * 1080);
  CZQImage target;
  zqbench::Compare(
      state, 1920.0 * 1080 / 1e6, "MPix/s",
      [&] {
        Frames();
        target.LoadFromBuff(block.data(), int32_t(block.size()));
      },
      [&] {
        memcpy(plain.data(), img.GetPtrAs<uint8_t>(), plain.size());
        benchmark::DoNotOptimize(plain.data());
      });
}
BENCHMARK(BM_Bool8Unpack);

// The window starts at column 3, row 5 and is 1281 x 720, so it fits in 1920 x 1080. big is
// declared before view and so is destroyed after it.
void BM_CopyFromStridedView(benchmark::State& state) {
  CZQImage big;
  Make(big, PixelFormat::RGB, 1920, 1080);
  CZQImage view;
  view.Install(big.Impl()->CreateMap(zqlib::TImageRect{3, 5, 1281, 720}));
  std::vector<uint8_t> plain(size_t(1281) * 4 * 720);
  CZQImage copy;
  zqbench::Compare(
      state, double(plain.size()) / 1e9, "GB/s",
      [&] {
        Frames();
        copy.CopyFrom(view);
      },
      [&] {
        // The window's rows are not adjacent in memory, so the peer copies row by row, 1281 * 4 =
        // 5124 bytes each, into a tightly packed buffer.
        for (int y = 0; y < 720; ++y)
          memcpy(plain.data() + size_t(y) * 1281 * 4, view.GetPtrAs<uint8_t>(0, y), 1281 * 4);
        benchmark::DoNotOptimize(plain.data());
      });
}
BENCHMARK(BM_CopyFromStridedView);

}  // namespace
