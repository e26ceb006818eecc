/*
 * Checks how images are saved to and loaded from picture files, using a temporary directory per
 * test. Picture paints a known pattern, SaveToFile writes it, and the tests then look at the first
 * bytes of the file or load it into another image and compare. The last test gives LoadFromFile
 * names it has to refuse and checks that the image stays as it was.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "duzudora/video/zq_image.h"

namespace duzudora {
namespace {

namespace fs = std::filesystem;

class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's directory.
    dir_ = fs::temp_directory_path() / ("duz_picture_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each pixel depends on its place, so swapped rows, columns or channels show up. Values wrap at
  // 256: in a 64 pixel wide picture x = 13 gives 260, stored as 4.
  static IZQImagePtr Picture(int32_t w, int32_t h) {
    IZQImagePtr image = CreateImageBySize(2, w, h);
    AVFrame* f = image->GetFrame();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rows are linesize bytes apart, which can be more than 4 * w.
        uint8_t* p = f->data[0] + y * f->linesize[0] + 4 * x;
        p[0] = uint8_t(x * 20);
        p[1] = uint8_t(y * 30);
        p[2] = uint8_t((x + y) * 9);
        p[3] = 255;
      }
    }
    return image;
  }

  // Returns fewer than n bytes for a shorter file, and none for a file that cannot be opened.
  static std::vector<uint8_t> Head(const fs::path& file, size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(std::min(n, bytes.size()));
    return bytes;
  }

  fs::path dir_;
};

TEST_F(PictureFileTest, PngKeepsSizeAndPixels) {
  IZQImagePtr made = Picture(7, 5);
  // Neither folder exists yet, and the extension is in capitals: saving must create the one and
  // accept the other.
  const fs::path file = dir_ / "new" / "folder" / "shot.PNG";
  made->SaveToFile(file.string());
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(Head(file, 4), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));

  IZQImagePtr loaded = CreateImage();
  loaded->LoadFromFile(file.string(), 2, 1);
  ASSERT_EQ(loaded->GetWidth(), 7);
  ASSERT_EQ(loaded->GetHeight(), 5);
  EXPECT_EQ(loaded->GetPixelFormat(), 2);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // The fourth byte, set to 255 by Picture, is left out of the comparison.
      const auto* a = static_cast<const uint8_t*>(made->GetPixelPtr(x, y));
      const auto* b = static_cast<const uint8_t*>(loaded->GetPixelPtr(x, y));
      EXPECT_EQ(a[0], b[0]);
      EXPECT_EQ(a[1], b[1]);
      EXPECT_EQ(a[2], b[2]);
    }
  }
}

TEST_F(PictureFileTest, OtherNamesWriteJpegThatLoadsScaledDown) {
  const fs::path file = dir_ / "shot.bmp";
  Picture(64, 48)->SaveToFile(file.string());
  // FF D8 is the JPEG start marker: the name ends in .bmp, yet JPEG is written.
  EXPECT_EQ(Head(file, 2), (std::vector<uint8_t>{0xFF, 0xD8}));
  // Sizes round down, so 64 / 3 gives 21. A scale of 0 or below loads at full size.
  for (auto [scale, width] : {std::pair{2, 32}, std::pair{3, 21}, std::pair{0, 64}, std::pair{-4, 64}}) {
    IZQImagePtr loaded = CreateImage();
    loaded->LoadFromFile(file.string(), 8, scale);
    EXPECT_EQ(loaded->GetWidth(), width) << scale;
    EXPECT_EQ(loaded->GetPixelFormat(), 8);
  }
}

TEST_F(PictureFileTest, NothingWithoutAFrame) {
  const fs::path file = dir_ / "missing" / "shot.png";
  CreateImage()->SaveToFile(file.string());
  // Saving an empty image must not even create the folder.
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(PictureFileTest, OnlyExistingLocalFilesAreOpened) {
  const fs::path real = dir_ / "real.png";
  Picture(4, 4)->SaveToFile(real.string());
  const fs::path pattern = dir_ / "img%03d.png";
  // Makes the pattern name below match a real file: read as an image sequence, img%03d.png would
  // open img001.png.
  fs::copy_file(real, dir_ / "img001.png");
  std::ofstream(dir_ / "garbage.png") << "not a picture";
  const std::string names[] = {
      "file:" + real.string(),
      "http://127.0.0.1:9/x.png",
      "concat:" + real.string() + "|" + real.string(),
      "subfile:,start,0,end,0,:" + real.string(),
      "pipe:0",
      pattern.string(),
      dir_.string(),
      (dir_ / "missing.png").string(),
      (dir_ / "garbage.png").string(),
  };
  for (const std::string& name : names) {
    IZQImagePtr image = CreateImageBySize(1, 3, 2);
    // An unchanged data pointer after the load shows that the old picture was not replaced.
    void* data = image->GetData();
    image->LoadFromFile(name, 2, 1);
    EXPECT_EQ(image->GetData(), data) << name;
    EXPECT_EQ(image->GetPixelFormat(), 1) << name;
    EXPECT_EQ(image->GetWidth(), 3) << name;
  }
  // The counterpart: the same file loads by its plain path, so the refusals above come from the
  // names and not from the picture.
  IZQImagePtr ok = CreateImageBySize(1, 3, 2);
  ok->LoadFromFile(real.string(), 2, 1);
  EXPECT_EQ(ok->GetWidth(), 4);
}

}  // namespace
}  // namespace duzudora
