#pragma once
// Small H.264 and HEVC streams made on the spot with libavcodec's own
// encoders (libx264, libx265): a horizontal gradient with a bright square that
// moves with every picture, so that each picture can be told from the others
// and its pixels checked. Used by the decoder tests, the fuzz seeds and the
// decoder benchmark.
#include <cstdint>
#include <string>
#include <vector>

namespace zqtest {

struct TEncodedPacket {
  std::vector<uint8_t> Bytes;
  bool Key = false;
};

struct TEncodedStream {
  std::vector<TEncodedPacket> Packets;  // in decoding order
  // The luma planes that went into the encoder (width * height each), in
  // display order.
  std::vector<std::vector<uint8_t>> Luma;
  int Width = 0;
  int Height = 0;
};

struct TStreamRequest {
  std::string Encoder;  // "libx264" or "libx265"
  int Width = 64;
  int Height = 48;
  int Pictures = 24;
  int KeyInterval = 6;
  int BFrames = 0;
  int FirstPicture = 0;  // shifts the moving square, for streams that continue another
  // The encoder's quality: its constant quantiser (x264 qp, x265 qp).
  int Quantiser = 22;
  // Luma rows alternate dark and light and swap with every picture (what
  // moving fields look like), coded as interlaced pictures.
  bool InterlacedStripes = false;
};

// Empty when the encoder is missing (see EncoderMissing) or refuses the request.
TEncodedStream EncodeStream(const TStreamRequest& ARequest);
// True when this FFmpeg has no encoder of that name.
bool EncoderMissing(const std::string& AEncoder);
// The source picture's luma, as EncodeStream draws it.
std::vector<uint8_t> SourceLuma(int AWidth, int AHeight, int AIndex, bool AStripes = false);
// Luma PSNR in dB of two planes of equal size (100 for identical ones).
double LumaPSNR(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B);

}  // namespace zqtest
