/*
 * Exercises the codec entry points on frames built by hand: header reading, the choice of encoder
 * and decoder by format, the decoder base's settings, the name lookups and the sleep conversion.
 * Frame makes a zeroed buffer with header size and format filled in, Put overwrites single fields
 * by byte offset, and View wraps the bytes for the call. FakeDecoder records the size of each
 * frame that reaches it, which tells whether DecodeFrame used the held decoder. The log is cleared
 * before a call whose entries are compared, so they belong to that call alone.
 */
#include "main/target/windll/codec/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "main/lib/base/cdata/token_table.h"
#include "tests/main/target/windll/codec/codec_test_util.h"
#include "tests/main/target/windll/codec/recording_logger.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::LogEntry;
using zqtest::View;
using Bytes = std::vector<uint8_t>;

template <class T>
void Put(Bytes& b, size_t at, T v) {
  // Copying bytes lets a field sit at any offset without regard to alignment. The caller must keep
  // at + sizeof v within the vector.
  std::memcpy(&b[at], &v, sizeof v);
}

Bytes Frame(size_t size, int16_t format = 3) {
  Bytes b(size, 0);
  // Smaller buffers stay all zero, since the 112-byte header would not fit in them.
  if (size >= 112) {
    Put<int32_t>(b, 8, 112);
    Put<int16_t>(b, 24, format);
  }
  return b;
}

TEST(FrameHeader, FieldsFrameTypeAndPayload) {
  struct Case {
    int16_t format, diffFrame, refFrame;
    int32_t diffMode, headerSize;
    size_t size;
    // In format 7 a frame with mode 5 reports 5, while one with mode 0 and the difference flag set
    // reports 1. In format 4 the mode 3 is ignored and the flag gives 1.
    int32_t frameType;
    // A stored header size of 200 in a 200-byte frame gives an empty payload, whereas 40, 201 and
    // -5 do not serve as a start and 64 is used.
    int64_t payloadAt;
  } cases[] = {
      {7, 1, 0, 0, 112, 200, 1, 112},  // a key frame marked as difference
      {7, 1, 1, 5, 112, 200, 5, 112}, {7, 0, 1, 0, 112, 112, 0, 112},
      {4, 1, 0, 3, 112, 200, 1, 112},  // other formats report DiffFrame
      {3, 0, 0, 4, 112, 150, 0, 112}, {-2, -1, -32768, 0, 112, 120, -1, 112},
      {3, 0, 0, 0, 40, 200, 0, 64},   {3, 0, 0, 0, 201, 200, 0, 64},
      {3, 0, 0, 0, 200, 200, 0, 200}, {3, 0, 0, 0, -5, 112, 0, 64},
  };
  for (const Case& c : cases) {
    Bytes b = Frame(c.size, c.format);
    Put<int32_t>(b, 8, c.headerSize);
    Put<int16_t>(b, 26, c.diffFrame);
    Put<int16_t>(b, 28, c.refFrame);
    Put<int32_t>(b, 32, 640);
    Put<int32_t>(b, 36, -480);
    Put<int32_t>(b, 72, c.diffMode);
    const CMemBlob frame = View(b);
    EXPECT_EQ(GetVideoFormat(frame), c.format);
    int32_t w, h, f, d, r, t;
    CMemBlob payload;
    GetFrameInfo(frame, w, h, f, d, r, t, payload);
    EXPECT_EQ(std::vector<int32_t>({w, h, f, d, r, t}),
              std::vector<int32_t>({640, -480, c.format, c.diffFrame, c.refFrame, c.frameType}))
        << c.format << "/" << c.diffMode;
    // Equal pointers and blocks show that the payload is a view into the frame and not a copy.
    EXPECT_EQ(payload.GetPtr(0), b.data() + c.payloadAt) << c.headerSize;
    EXPECT_EQ(payload.GetSize(), int64_t(c.size) - c.payloadAt);
    EXPECT_EQ(payload.GetBlock(), frame.GetBlock());
  }
}

TEST(FrameHeader, ShortFramesAreRefusedBeforeReading) {
  zqtest::FreshLog();
  for (size_t size : {0, 25, 111}) {
    Bytes b(size, 0x07);  // exact size: a read past it faults
    CMemBlob frame;
    frame.Wrap(b.data(), 0, int64_t(size));
    // The filler would read as format 0x0707, so -1 cannot come from the bytes themselves.
    EXPECT_EQ(GetVideoFormat(frame), -1);
    int32_t v[6];
    CMemBlob payload;
    EXPECT_THROW(GetFrameInfo(frame, v[0], v[1], v[2], v[3], v[4], v[5], payload), CException);
    CVideoDecoderBase* decoder = nullptr;
    CZQImage out;
    EXPECT_THROW(DecodeFrame(decoder, out, frame), CException);
    // The throw comes before a decoder is stored, so the caller has nothing to free.
    EXPECT_EQ(decoder, nullptr);
  }
}

class FakeDecoder : public CVideoDecoderBase {
 public:
  explicit FakeDecoder(int32_t format) : format_(format) {}
  void Decode(CZQImage&, const CMemBlob& frame) override { decoded.push_back(frame.GetSize()); }
  int32_t GetVideoFormat() const override { return format_; }
  std::vector<int64_t> decoded;

 private:
  int32_t format_;
};

TEST(CodecFactories, UnknownFormatsAreLoggedAndRefused) {
  for (int32_t format : {5, -1, 1, 2, 6, 8}) {
    auto& log = zqtest::FreshLog();
    EXPECT_EQ(CreateDecoder(format), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              (LogEntry{1, kSrcCodec, 41, "CreateDecoder: Unknown video format " + std::to_string(format)}));
  }
  // This list differs from the decoder's: 0 and 4 are refused here as well.
  for (int32_t format : {0, 4, 5, -1}) {
    auto& log = zqtest::FreshLog();
    EXPECT_EQ(CreateEncoder(format), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              (LogEntry{1, kSrcCodec, 20, "CreateEncoder: Unknown video format " + std::to_string(format)}));
  }
}

TEST(CodecFactories, DecodeFrameKeepsOrUsesTheHeldDecoder) {
  Bytes b = Frame(130, 5);
  const CMemBlob frame = View(b);
  CZQImage out;
  // One refused frame leaves two entries, first from the factory and then from DecodeFrame.
  const std::vector<LogEntry> refused = {{1, kSrcCodec, 41, "CreateDecoder: Unknown video format 5"},
                                         {1, kSrcCodec, 75, "DecodeFrame: invalid video format: (5)"}};

  CVideoDecoderBase* none = nullptr;
  auto& log = zqtest::FreshLog();
  EXPECT_FALSE(DecodeFrame(none, out, frame));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(log, refused);

  // The held decoder has format 3 and the frame format 5. As no replacement can be made, the old
  // decoder must survive, and it must not be handed the frame.
  FakeDecoder* held = new FakeDecoder(3);
  CVideoDecoderBase* variable = held;
  zqtest::FreshLog();
  EXPECT_FALSE(DecodeFrame(variable, out, frame));
  EXPECT_EQ(variable, held);
  EXPECT_EQ(log, refused);
  EXPECT_TRUE(held->decoded.empty());

  // A frame of the held decoder's format goes to it.
  Bytes same = Frame(140, 3);
  zqtest::FreshLog();
  EXPECT_TRUE(DecodeFrame(variable, out, View(same)));
  EXPECT_EQ(variable, held);
  EXPECT_EQ(held->decoded, std::vector<int64_t>{140});
  EXPECT_TRUE(log.empty());
  // DecodeFrame kept the same object, so the test still owns it.
  delete variable;
}

TEST(DecoderBase, ConfigureTakesOnlyInt32Values) {
  const Token scale = TokenTable::Lookup("ScaleDown");
  const Token pixel = TokenTable::Lookup("PixelFormat");
  FakeDecoder decoder(3);
  EXPECT_EQ(decoder.GetScaleDown(), 1);
  EXPECT_EQ(decoder.GetCurrentScale(), 1);
  EXPECT_EQ(decoder.GetPixelFormat(), 3);

  CData others;
  // None of these three is an int32 value, so Configure passes over them and the defaults 1 and 3
  // remain.
  others.AddShort(scale, 4);
  others.AddInt64(pixel, 2);
  others.AddString(TokenTable::Lookup("SwapRGB"), "1");
  decoder.Configure(others);
  EXPECT_EQ(decoder.GetScaleDown(), 1);
  EXPECT_EQ(decoder.GetPixelFormat(), 3);

  CData ints;
  ints.AddInt(scale, 0);  // no check of the values here
  ints.AddInt(pixel, 9);
  decoder.Configure(ints);
  EXPECT_EQ(decoder.GetScaleDown(), 0);
  EXPECT_EQ(decoder.GetPixelFormat(), 9);
  // The configured scale and the current one are separate values: the first went to 0 and this one
  // is still 1.
  EXPECT_EQ(decoder.GetCurrentScale(), 1);

  CData empty;
  decoder.Configure(empty);
  EXPECT_EQ(decoder.GetPixelFormat(), 9);
}

TEST(DecoderBase, DefaultsReachOnlyLaterDecoders) {
  FakeDecoder before(3);
  CVideoDecoderBase::SetDefaultPixelFormat(1);
  CVideoDecoderBase::SetDefaultSwapRGB(true);
  FakeDecoder after(3);
  EXPECT_EQ(before.GetPixelFormat(), 3);
  EXPECT_EQ(after.GetPixelFormat(), 1);
  EXPECT_TRUE(CVideoDecoderBase::GetDefaultSwapRGB());
  // The defaults are static and shared by the whole process, so they are put back for the tests
  // that follow.
  CVideoDecoderBase::SetDefaultPixelFormat(3);
  CVideoDecoderBase::SetDefaultSwapRGB(false);
}

TEST(CodecNames, BufferStatesAndStreamTypes) {
  const char* states[] = {"EMPTY", "FILLING", "POSTPROC", "READY", "PROCESSING", "READY_DROP", "Unkown"};
  const char* streams[] = {"Primary", "Secondary", "Res320", "Res160", "Res80", "Unknown", "Unknown"};
  // The range runs past the last named value, 5 for the states and 4 for the streams, to reach the
  // fallback names.
  for (uint32_t v = 0; v <= 6; ++v) {
    EXPECT_STREQ(BufferStateName(v), states[v]);
    EXPECT_STREQ(StreamTypeName(v), streams[v]);
  }
  // Taken as signed, these values would be negative and could slip under an upper bound check.
  EXPECT_STREQ(BufferStateName(0x80000000u), "Unkown");
  EXPECT_STREQ(StreamTypeName(0xFFFFFFFFu), "Unknown");
}

uint32_t g_slept;
int RecordSleep(uint32_t ms) {
  g_slept = ms;
  // A non-zero result shows that SleepTimespec returns its own 0 and does not pass this one on.
  return 7;
}

TEST(CodecSleep, MillisecondsFromTheDuration) {
  // Nanoseconds are cut to whole milliseconds, so 2999999 gives 2. The sum keeps its low 32 bits:
  // 4294968 s is 4294968000 ms, and taking off 4294967296 leaves 704.
  struct {
    CodecTimespec duration;
    uint32_t ms;
  } cases[] = {
      {{1, 500000000}, 1500},     {{0, 999999}, 0},    {{0, 2999999}, 2},
      {{0x100000002LL, 0}, 2000}, {{4294968, 0}, 704},
  };
  for (const auto& c : cases) {
    // No case expects 12345, so a callback that never ran would be noticed.
    g_slept = 12345;
    EXPECT_EQ(SleepTimespec(&c.duration, RecordSleep), 0);
    EXPECT_EQ(g_slept, c.ms) << c.duration.seconds << " s " << c.duration.nanoseconds << " ns";
  }
}

}  // namespace
}  // namespace zqlib
