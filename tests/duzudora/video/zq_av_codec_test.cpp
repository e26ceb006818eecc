/*
 * Checks how libavcodec error codes become exceptions, and the wrappers that open and close a
 * codec context. The second test also confirms that repeated registration leaves the codec lock
 * the same object.
 */
#include "duzudora/video/zq_av_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "duzudora/core/zq_sync_objs.h"

namespace duzudora {
namespace {

TEST(ZQAVCodec, CheckAVErrorRaisesByCode) {
  const struct {
    int32_t code;
    // The handler catches the base class, so the name is what tells the derived exceptions apart.
    const char* className;
    // Null means the expected text is built from the code itself.
    const char* message;
    // The sign is dropped for the two known codes, so -12 reports 12, while AVERROR_INVALIDDATA
    // keeps its value.
    int32_t errorCode;
  } cases[] = {
      {12, "EAVCodecNoMemory", "AVCodec error: Not enough memory", 12},
      {-12, "EAVCodecNoMemory", "AVCodec error: Not enough memory", 12},
      {22, "EAVCodecInvalidArgument", "AVCodec error: Invalid argument", 22},
      {-22, "EAVCodecInvalidArgument", "AVCodec error: Invalid argument", 22},
      {AVERROR_INVALIDDATA, "EAVCodecError", nullptr, AVERROR_INVALIDDATA},
      {5, "EAVCodecError", "AVCodec error code: 5", 5},
  };
  EXPECT_NO_THROW(CheckAVError(0));
  for (const auto& c : cases) {
    try {
      CheckAVError(c.code);
      // Without this line a call that throws nothing would pass unnoticed.
      ADD_FAILURE() << "no exception for " << c.code;
    } catch (const EAVCodecError& e) {
      EXPECT_STREQ(e.ClassName(), c.className) << c.code;
      EXPECT_EQ(e.ErrorCode, c.errorCode);
      const std::string expected = c.message ? c.message : "AVCodec error code: " + std::to_string(c.code);
      EXPECT_EQ(e.Message(), expected);
    }
  }
  EXPECT_THROW(CheckAllocated(nullptr), EAVCodecNoMemory);
  int x = 0;
  EXPECT_NO_THROW(CheckAllocated(&x));
  EXPECT_EQ(EZQVideoDecoderUnableToDecodeFrame().Message(), "Unable to decode video frame");
}

TEST(ZQAVCodec, OpenAndCloseUnderTheCodecLock) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  ASSERT_NE(codec, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  EXPECT_THROW(OpenCodec(nullptr, codec), EAVCodecInvalidArgument);
  EXPECT_THROW(OpenCodec(ctx, nullptr), EAVCodecInvalidArgument);
  EXPECT_EQ(OpenCodec(ctx, codec), 0);
  EXPECT_TRUE(avcodec_is_open(ctx));
  // Closing leaves the context allocated, so it can still be queried and needs
  // avcodec_free_context afterwards.
  CloseCodec(ctx);
  EXPECT_FALSE(avcodec_is_open(ctx));
  CloseCodec(nullptr);
  avcodec_free_context(&ctx);

  ICriticalSection* lock = &CodecLock();
  RegisterCodecs();
  RegisterCodecs();
  EXPECT_EQ(&CodecLock(), lock);
}

}  // namespace
}  // namespace duzudora
