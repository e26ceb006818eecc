// The program's H.264 and HEVC decoders over real streams made on the spot
// by libx264 and libx265: every picture out in display order, damaged
// streams survived, and the filter graph over decoded pictures.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "duzudora/video/zq_video_decoder.h"
#include "tests/duzudora/video/mem_of.h"
#include "tests/support/encoded_video.h"

namespace duzudora {
namespace {

using zqtest::TEncodedPacket;
using zqtest::TEncodedStream;
using zqtest::TStreamRequest;

// The lowest luma PSNR of any picture the encoders give at quantiser 22 on
// these pictures is 50.1 dB (libx264) and 43.3 dB (libx265); a picture from
// the wrong place in the stream, or a damaged one, stays under 30 dB.
constexpr double kMinPSNR = 38.0;

// Skips a test whose encoder this FFmpeg lacks, saying so.
#define REQUIRE_ENCODER(name)       \
  if (zqtest::EncoderMissing(name)) \
  GTEST_SKIP() << "FFmpeg has no " << (name) << " encoder: no stream to decode"

using TCreator = IZQVideoDecoderPtr (*)(TZQPixelFormat, int32_t);

TCreator CreatorFor(const std::string& AEncoder) {
  return AEncoder == "libx265" ? &CreateHEVCDecoder : &CreateH264Decoder;
}

// Streams are made once per process (libx265 is slow to start).
const TEncodedStream& StreamOf(const TStreamRequest& r) {
  static std::map<std::string, TEncodedStream> streams;
  const std::string key = r.Encoder + "/" + std::to_string(r.Width) + "x" + std::to_string(r.Height) + "/" +
                          std::to_string(r.Pictures) + "/" + std::to_string(r.KeyInterval) + "/" +
                          std::to_string(r.BFrames) + "/" + std::to_string(r.FirstPicture) + "/" +
                          std::to_string(r.InterlacedStripes);
  auto it = streams.find(key);
  if (it == streams.end()) it = streams.emplace(key, zqtest::EncodeStream(r)).first;
  return it->second;
}

TStreamRequest Request(const std::string& AEncoder, int ABFrames, int AWidth = 64, int AHeight = 48,
                       int AFirstPicture = 0) {
  TStreamRequest r;
  r.Encoder = AEncoder;
  r.BFrames = ABFrames;
  r.Width = AWidth;
  r.Height = AHeight;
  r.FirstPicture = AFirstPicture;
  return r;
}

std::vector<uint8_t> LumaOf(const IZQImagePtr& image) {
  const AVFrame* f = image->GetFrame();
  std::vector<uint8_t> luma;
  for (int y = 0; y < f->height; ++y) {
    luma.insert(luma.end(), f->data[0] + y * f->linesize[0], f->data[0] + y * f->linesize[0] + f->width);
  }
  return luma;
}

// What one run of packets through a decoder gave.
struct TRun {
  std::vector<IZQImagePtr> Pictures;  // in the order they came out, drained ones last
  std::vector<size_t> HeldBack;       // packets that gave no picture and no error
  std::vector<size_t> Failed;         // packets that raised "Unable to decode video frame"
  size_t Drained = 0;
};

void Feed(const IZQVideoDecoderPtr& decoder, const std::vector<TEncodedPacket>& packets, TRun& run,
          TZQRotationType rotation = TZQRotationType::rt0) {
  for (const TEncodedPacket& packet : packets) {
    TZQAcquirePerformance perf;
    perf.KeyFrame = packet.Key;
    try {
      IZQImagePtr image = decoder->DecodeFrame(MemOf(packet.Bytes), rotation, &perf);
      if (image) {
        run.Pictures.push_back(image);
      } else {
        run.HeldBack.push_back(run.HeldBack.size() + run.Pictures.size() + run.Failed.size());
      }
    } catch (const EZQVideoDecoderUnableToDecodeFrame& e) {
      EXPECT_STREQ(e.what(), "Unable to decode video frame");
      run.Failed.push_back(run.HeldBack.size() + run.Pictures.size() + run.Failed.size());
    }
  }
}

void DrainInto(const IZQVideoDecoderPtr& decoder, TRun& run,
               TZQRotationType rotation = TZQRotationType::rt0) {
  const std::vector<IZQImagePtr> rest = decoder->Drain(rotation);
  run.Drained += rest.size();
  run.Pictures.insert(run.Pictures.end(), rest.begin(), rest.end());
}

// The source picture a decoded one matches best (-1 for none of them), and
// the PSNR of that match.
int BestMatch(const std::vector<uint8_t>& luma, const std::vector<std::vector<uint8_t>>& sources,
              double& psnr) {
  int best = -1;
  psnr = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    const double p = zqtest::LumaPSNR(luma, sources[i]);
    if (p > psnr) {
      psnr = p;
      best = int(i);
    }
  }
  return best;
}

TEST(ZQH26xDecoder, EveryPictureComesOutInDisplayOrder) {
  const struct {
    const char* encoder;
    int bFrames;
  } cases[] = {{"libx264", 0}, {"libx264", 2}, {"libx265", 0}, {"libx265", 3}};
  for (const auto& c : cases) {
    REQUIRE_ENCODER(c.encoder);
    SCOPED_TRACE(std::string(c.encoder) + " with " + std::to_string(c.bFrames) + " B-frames");
    const TEncodedStream& stream = StreamOf(Request(c.encoder, c.bFrames));
    ASSERT_EQ(stream.Luma.size(), 24u);
    ASSERT_EQ(stream.Packets.size(), 24u);
    IZQVideoDecoderPtr decoder = CreatorFor(c.encoder)(8, 1);
    TRun run;
    Feed(decoder, stream.Packets, run);
    DrainInto(decoder, run);
    EXPECT_TRUE(run.Failed.empty());
    if (c.bFrames == 0) {
      // A live view's stream: each packet gives its own picture at once.
      EXPECT_TRUE(run.HeldBack.empty());
      EXPECT_EQ(run.Drained, 0u);
    } else {
      // The reorder delay: the first packets fill it, the drain empties it.
      ASSERT_FALSE(run.HeldBack.empty());
      EXPECT_LE(run.HeldBack.size(), size_t(c.bFrames));
      for (size_t i = 0; i < run.HeldBack.size(); ++i) EXPECT_EQ(run.HeldBack[i], i);
      EXPECT_EQ(run.Drained, run.HeldBack.size());
    }
    ASSERT_EQ(run.Pictures.size(), stream.Luma.size());
    double lowest = 100;
    for (size_t i = 0; i < run.Pictures.size(); ++i) {
      const IZQImagePtr& picture = run.Pictures[i];
      EXPECT_EQ(picture->GetPixelFormat(), 8);
      EXPECT_EQ(picture->GetWidth(), 64);
      EXPECT_EQ(picture->GetHeight(), 48);
      double psnr = 0;
      EXPECT_EQ(BestMatch(LumaOf(picture), stream.Luma, psnr), int(i));
      lowest = std::min(lowest, psnr);
    }
    EXPECT_GE(lowest, kMinPSNR);
    RecordProperty(std::string(c.encoder) + "_b" + std::to_string(c.bFrames) + "_lowest_psnr",
                   std::to_string(lowest));
  }
}

// Luma (BT.601, studio range) of a BGRA picture.
std::vector<uint8_t> LumaOfBGRA(const IZQImagePtr& image) {
  std::vector<uint8_t> luma;
  for (int32_t y = 0; y < image->GetHeight(); ++y) {
    const auto* row = static_cast<const uint8_t*>(image->GetScanLine(y));
    for (int32_t x = 0; x < image->GetWidth(); ++x) {
      const uint8_t* p = row + 4 * x;
      luma.push_back(uint8_t(std::lround(16 + 0.257 * p[2] + 0.504 * p[1] + 0.098 * p[0])));
    }
  }
  return luma;
}

// Every other row and column of a plane.
std::vector<uint8_t> Halved(const std::vector<uint8_t>& plane, int width, int height) {
  std::vector<uint8_t> half;
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) {
      const auto at = [&](int dx, int dy) {
        return int(plane[size_t(y + dy) * size_t(width) + size_t(x + dx)]);
      };
      half.push_back(uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4));
    }
  }
  return half;
}

TEST(ZQH26xDecoder, ConvertedPicturesComeFromTheFrameManagerAndCrossToTheLibrary) {
  for (const char* encoder : {"libx264", "libx265"}) {
    REQUIRE_ENCODER(encoder);
    SCOPED_TRACE(encoder);
    const TEncodedStream& stream = StreamOf(Request(encoder, 2));
    const struct {
      TZQPixelFormat format;
      int32_t scale;
      int w, h;
      double minPSNR;  // the conversion and the scaler's filter cost a little
    } cases[] = {{2, 1, 64, 48, 32}, {1, 2, 32, 24, 28}};
    for (const auto& c : cases) {
      IZQVideoDecoderPtr decoder = CreatorFor(encoder)(c.format, c.scale);
      TRun run;
      Feed(decoder, stream.Packets, run);
      DrainInto(decoder, run);
      ASSERT_EQ(run.Pictures.size(), stream.Luma.size());
      for (size_t i = 0; i < run.Pictures.size(); ++i) {
        const IZQImagePtr& picture = run.Pictures[i];
        ASSERT_EQ(picture->GetPixelFormat(), c.format);
        ASSERT_EQ(picture->GetWidth(), c.w);
        ASSERT_EQ(picture->GetHeight(), c.h);
        // A picture of the frame manager's layout crosses as it is.
        EXPECT_NE(picture->GetZQImage(), nullptr);
        const std::vector<uint8_t> luma = c.format == 2 ? LumaOfBGRA(picture) : LumaOf(picture);
        const std::vector<uint8_t> source =
            c.scale == 2 ? Halved(stream.Luma[i], stream.Width, stream.Height) : stream.Luma[i];
        EXPECT_GE(zqtest::LumaPSNR(luma, source), c.minPSNR) << "picture " << i << " format " << c.format;
      }
    }
  }
}

TEST(ZQH26xDecoder, DrainAtAStreamsEndThenANewStreamFromItsKeyFrame) {
  for (const char* encoder : {"libx264", "libx265"}) {
    REQUIRE_ENCODER(encoder);
    SCOPED_TRACE(encoder);
    const TEncodedStream& stream = StreamOf(Request(encoder, 2));
    IZQVideoDecoderPtr decoder = CreatorFor(encoder)(8, 1);
    // Two whole groups of pictures, drained, then the rest as a new stream.
    ASSERT_TRUE(stream.Packets[12].Key);
    const std::vector<TEncodedPacket> first(stream.Packets.begin(), stream.Packets.begin() + 12);
    const std::vector<TEncodedPacket> second(stream.Packets.begin() + 12, stream.Packets.end());
    TRun run;
    Feed(decoder, first, run);
    DrainInto(decoder, run);
    ASSERT_EQ(run.Pictures.size(), 12u);
    EXPECT_TRUE(decoder->Drain(TZQRotationType::rt0).empty());  // nothing left
    Feed(decoder, second, run);
    DrainInto(decoder, run);
    EXPECT_TRUE(run.Failed.empty());
    ASSERT_EQ(run.Pictures.size(), 24u);
    for (size_t i = 0; i < run.Pictures.size(); ++i) {
      double psnr = 0;
      EXPECT_EQ(BestMatch(LumaOf(run.Pictures[i]), stream.Luma, psnr), int(i));
      EXPECT_GE(psnr, kMinPSNR);
    }
  }
}

// ---- damaged streams ---------------------------------------------------------------

std::vector<TEncodedPacket> Cut(const std::vector<TEncodedPacket>& packets, size_t from, size_t to) {
  return {packets.begin() + ptrdiff_t(from), packets.begin() + ptrdiff_t(to)};
}

struct TDamage {
  const char* what;
  // The packets fed, made from a 64x48 stream and a 96x64 one (both of the
  // case's encoder and B-frames).
  std::function<std::vector<TEncodedPacket>(const TEncodedStream&, const TEncodedStream&)> packets;
  // Display indices of the pictures that must come out: from the first
  // stream, then from the second.
  size_t firstFrom, firstTo, secondFrom, secondTo;
  // "Unable to decode video frame" is expected (with B-frames, a damaged last
  // picture comes out only in the drain, which leaves it out).
  bool failures, failuresWithBFrames;
  // FFmpeg's HEVC decoder decodes this damage without an error or a mark on
  // the picture: the damaged pictures cannot be told from whole ones, and
  // only the recovery at the next key frame is checked.
  bool hevcSilent;
};

TEST(ZQH26xDecoder, DamagedStreamsKeepNoBrokenPictureAndRecoverAtTheNextKeyFrame) {
  const TDamage damages[] = {
      {"a packet cut in half",
       [](const TEncodedStream& a, const TEncodedStream&) {
         auto p = a.Packets;
         p[3].Bytes.resize(p[3].Bytes.size() / 2);
         return p;
       },
       6, 24, 0, 0, true, true, true},
      {"the stream ends in the middle of a packet",
       [](const TEncodedStream& a, const TEncodedStream&) {
         auto p = Cut(a.Packets, 0, 13);
         p[12].Bytes.resize(p[12].Bytes.size() / 3);
         return p;
       },
       0, 12, 0, 0, true, false, false},
      {"flipped bytes",
       [](const TEncodedStream& a, const TEncodedStream&) {
         auto p = a.Packets;
         for (size_t i = p[8].Bytes.size() / 3; i < p[8].Bytes.size() / 3 + 6; ++i) p[8].Bytes[i] ^= 0xFF;
         return p;
       },
       12, 24, 0, 0, true, true, true},
      {"a damaged key frame",
       [](const TEncodedStream& a, const TEncodedStream&) {
         auto p = a.Packets;
         for (size_t i = p[6].Bytes.size() / 2; i < p[6].Bytes.size(); i += 5) p[6].Bytes[i] ^= 0xA5;
         return p;
       },
       12, 24, 0, 0, true, true, false},
      {"no key frame at the start",
       [](const TEncodedStream& a, const TEncodedStream&) { return Cut(a.Packets, 1, a.Packets.size()); }, 6,
       24, 0, 0, true, true, false},
      {"a larger picture size from a key frame on",
       [](const TEncodedStream& a, const TEncodedStream& b) {
         auto p = Cut(a.Packets, 0, 12);
         p.insert(p.end(), b.Packets.begin(), b.Packets.end());
         return p;
       },
       0, 12, 0, 24, false, false, false},
      {"a smaller picture size from a key frame on",
       [](const TEncodedStream& a, const TEncodedStream& b) {
         auto p = Cut(b.Packets, 0, 12);
         p.insert(p.end(), a.Packets.begin(), a.Packets.end());
         return p;
       },
       0, 12, 0, 24, false, false, false},
      {"a new picture size whose key frame is missing",
       [](const TEncodedStream& a, const TEncodedStream& b) {
         auto p = Cut(a.Packets, 0, 12);
         p.insert(p.end(), b.Packets.begin() + 1, b.Packets.end());
         return p;
       },
       0, 12, 6, 24, true, true, true},
  };
  for (const char* encoder : {"libx264", "libx265"}) {
    REQUIRE_ENCODER(encoder);
    for (int bFrames : {0, 2}) {
      const TEncodedStream& small = StreamOf(Request(encoder, bFrames));
      const TEncodedStream& large = StreamOf(Request(encoder, bFrames, 96, 64, 50));
      ASSERT_EQ(small.Packets.size(), 24u);
      ASSERT_EQ(large.Packets.size(), 24u);
      for (const TDamage& d : damages) {
        SCOPED_TRACE(std::string(encoder) + " with " + std::to_string(bFrames) + " B-frames: " + d.what);
        // Which picture size a case starts with.
        const bool largeFirst = std::string(d.what).find("smaller") != std::string::npos;
        const TEncodedStream& first = largeFirst ? large : small;
        const TEncodedStream& second = largeFirst ? small : large;
        IZQVideoDecoderPtr decoder = CreatorFor(encoder)(8, 1);
        TRun run;
        Feed(decoder, d.packets(small, large), run);
        DrainInto(decoder, run);
        const bool silent = std::string(encoder) == "libx265" && d.hevcSilent;
        if (!silent) {
          EXPECT_EQ(!run.Failed.empty(), bFrames ? d.failuresWithBFrames : d.failures);
        }
        // Every picture kept is whole: it matches its source picture.
        std::vector<size_t> firstSeen, secondSeen;
        for (const IZQImagePtr& picture : run.Pictures) {
          const bool isFirst = picture->GetWidth() == first.Width && picture->GetHeight() == first.Height;
          const TEncodedStream& from = isFirst ? first : second;
          ASSERT_EQ(picture->GetWidth(), from.Width);
          ASSERT_EQ(picture->GetHeight(), from.Height);
          double psnr = 0;
          const int index = BestMatch(LumaOf(picture), from.Luma, psnr);
          if (silent && psnr < kMinPSNR) continue;
          EXPECT_GE(psnr, kMinPSNR) << "picture " << index;
          (isFirst ? firstSeen : secondSeen).push_back(size_t(index));
        }
        // From the next key frame on, every picture comes out, in order.
        const auto expectRun = [](const std::vector<size_t>& seen, size_t from, size_t to) {
          std::vector<size_t> tail;
          for (size_t index : seen)
            if (index >= from) tail.push_back(index);
          std::vector<size_t> expected;
          for (size_t i = from; i < to; ++i) expected.push_back(i);
          EXPECT_EQ(tail, expected);
        };
        expectRun(firstSeen, d.firstFrom, d.firstTo);
        expectRun(secondSeen, d.secondFrom, d.secondTo);
        // Pictures in display order within each stream.
        EXPECT_TRUE(std::is_sorted(firstSeen.begin(), firstSeen.end()));
        EXPECT_TRUE(std::is_sorted(secondSeen.begin(), secondSeen.end()));
      }
    }
  }
}

// ---- the filter graph over decoded pictures ---------------------------------------

// The plane turned a quarter clockwise (rt90), half (rt180) or a quarter back (rt270).
std::vector<uint8_t> Turned(const std::vector<uint8_t>& plane, int w, int h, TZQRotationType rotation) {
  std::vector<uint8_t> out(plane.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t v = plane[size_t(y) * size_t(w) + size_t(x)];
      switch (rotation) {
        case TZQRotationType::rt90:
          out[size_t(x) * size_t(h) + size_t(h - 1 - y)] = v;
          break;
        case TZQRotationType::rt180:
          out[size_t(h - 1 - y) * size_t(w) + size_t(w - 1 - x)] = v;
          break;
        case TZQRotationType::rt270:
          out[size_t(w - 1 - x) * size_t(h) + size_t(y)] = v;
          break;
        default:
          out[size_t(y) * size_t(w) + size_t(x)] = v;
          break;
      }
    }
  }
  return out;
}

TEST(ZQH26xDecoder, RotationTurnsTheDecodedPictures) {
  REQUIRE_ENCODER("libx264");
  const TEncodedStream& stream = StreamOf(Request("libx264", 2));
  TRun plain;
  IZQVideoDecoderPtr reference = CreateH264Decoder(8, 1);
  Feed(reference, stream.Packets, plain);
  DrainInto(reference, plain);
  ASSERT_EQ(plain.Pictures.size(), 24u);
  for (TZQRotationType rotation : {TZQRotationType::rt90, TZQRotationType::rt180, TZQRotationType::rt270}) {
    SCOPED_TRACE(int(rotation));
    const bool quarter = rotation != TZQRotationType::rt180;
    IZQVideoDecoderPtr decoder = CreateH264Decoder(8, 1);
    TRun run;
    Feed(decoder, stream.Packets, run, rotation);
    DrainInto(decoder, run, rotation);
    ASSERT_EQ(run.Pictures.size(), plain.Pictures.size());
    for (size_t i = 0; i < run.Pictures.size(); ++i) {
      const IZQImagePtr& picture = run.Pictures[i];
      EXPECT_EQ(picture->GetRotateType(), rotation);
      ASSERT_EQ(picture->GetWidth(), quarter ? 48 : 64);
      ASSERT_EQ(picture->GetHeight(), quarter ? 64 : 48);
      // The turn moves pixels and changes none.
      EXPECT_EQ(LumaOf(picture), Turned(LumaOf(plain.Pictures[i]), 64, 48, rotation)) << i;
    }
  }
}

TEST(ZQH26xDecoder, RotationFollowsANewPictureSize) {
  REQUIRE_ENCODER("libx264");
  const TEncodedStream& small = StreamOf(Request("libx264", 0));
  const TEncodedStream& large = StreamOf(Request("libx264", 0, 96, 64, 50));
  std::vector<TEncodedPacket> packets(small.Packets.begin(), small.Packets.begin() + 6);
  packets.insert(packets.end(), large.Packets.begin(), large.Packets.begin() + 6);
  packets.insert(packets.end(), small.Packets.begin() + 6, small.Packets.begin() + 12);
  IZQVideoDecoderPtr decoder = CreateH264Decoder(8, 1);
  TRun run;
  Feed(decoder, packets, run, TZQRotationType::rt90);
  EXPECT_TRUE(run.Failed.empty());
  ASSERT_EQ(run.Pictures.size(), 18u);
  for (size_t i = 0; i < run.Pictures.size(); ++i) {
    const bool isLarge = i >= 6 && i < 12;
    const TEncodedStream& from = isLarge ? large : small;
    const size_t index = isLarge ? i - 6 : i < 6 ? i : i - 6;
    const IZQImagePtr& picture = run.Pictures[i];
    ASSERT_EQ(picture->GetWidth(), from.Height) << i;
    ASSERT_EQ(picture->GetHeight(), from.Width) << i;
    const std::vector<uint8_t> upright =
        Turned(LumaOf(picture), from.Height, from.Width, TZQRotationType::rt270);
    EXPECT_GE(zqtest::LumaPSNR(upright, from.Luma[index]), kMinPSNR) << i;
  }
}

// Mean difference of neighbouring rows: high for a picture of two fields
// that differ, low for one picture.
double Combing(const std::vector<uint8_t>& luma, int w, int h) {
  double sum = 0;
  for (int y = 0; y + 1 < h; ++y) {
    for (int x = 0; x < w; ++x) {
      sum += std::abs(int(luma[size_t(y) * size_t(w) + size_t(x)]) -
                      int(luma[size_t(y + 1) * size_t(w) + size_t(x)]));
    }
  }
  return sum / double(w * (h - 1));
}

TEST(ZQH26xDecoder, DeinterlacingFollowsTheDecodedPictures) {
  REQUIRE_ENCODER("libx264");
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    TStreamRequest r = Request("libx264", 0);
    r.InterlacedStripes = interlaced;
    r.Pictures = 8;
    const TEncodedStream& stream = StreamOf(r);
    const auto decodeAll = [&](TZQAVCodecDeinterlaceMode mode) {
      IZQVideoDecoderPtr decoder =
          std::make_shared<TZQAVCodecVideoDecoder>(kVideoFormatH264, AVDecoders().H264, 8, 1, mode);
      TRun run;
      Feed(decoder, stream.Packets, run);
      DrainInto(decoder, run);
      EXPECT_TRUE(run.Failed.empty());
      return run.Pictures;
    };
    const std::vector<IZQImagePtr> plain = decodeAll(TZQAVCodecDeinterlaceMode::dmDisable);
    const std::vector<IZQImagePtr> automatic = decodeAll(TZQAVCodecDeinterlaceMode::dmAuto);
    ASSERT_EQ(plain.size(), stream.Luma.size());
    ASSERT_EQ(automatic.size(), stream.Luma.size());
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(plain[i]->GetFrame()->interlaced_frame, interlaced ? 1 : 0);
      ASSERT_EQ(automatic[i]->GetWidth(), 64);
      ASSERT_EQ(automatic[i]->GetHeight(), 48);
      if (!interlaced) {
        EXPECT_EQ(LumaOf(automatic[i]), LumaOf(plain[i])) << i;  // untouched
        continue;
      }
      // The decoded picture keeps both fields (rows 30 and 220 by turns);
      // yadif makes one picture of them.
      EXPECT_GT(Combing(LumaOf(plain[i]), 64, 48), 150) << i;
      EXPECT_LT(Combing(LumaOf(automatic[i]), 64, 48), 40) << i;
    }
  }
}

}  // namespace
}  // namespace duzudora
