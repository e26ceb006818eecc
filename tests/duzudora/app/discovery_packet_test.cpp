/*
 * Pins the layout of the discovery datagrams and the checks a reply passes when it is parsed. A
 * packet is a 16-byte header with magic, checksum, address, command and a reserved byte, followed
 * by a data container. Requests are compared byte by byte or read back through the reply parser,
 * and replies are damaged in known ways. The checksum covers everything behind itself, so a
 * changed packet needs WithChecksum as the last step if a later check is to be reached.
 */
#include "duzudora/app/discovery_packet.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

// Turns the outcome into text so that a table can list it. The parser's own error gives its
// message, an error from the container a fixed mark, and any other exception fails the test.
std::string LoadError(const std::vector<uint8_t>& aBytes) {
  try {
    TReplyUDP reply(aBytes);
  } catch (const EReplyUDPLoadPackage& e) {
    return e.Message();
  } catch (const EZQDataException&) {
    return "<container reader>";
  }
  return "<accepted>";
}

// Works on its own copy, so the caller's packet stays as it was. The input needs at least 8 bytes,
// or the size passed on would wrap around.
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> aBytes) {
  const uLong crc = adler32(adler32(0, nullptr, 0), aBytes.data() + 8, static_cast<uInt>(aBytes.size() - 8));
  // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) aBytes[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return aBytes;
}

TEST(DiscoveryPacket, FindRequestForPort50000) {
  TRequestUDP request;
  request.ReplyIP = kDiscoveryReplyGroup;
  request.ReplyUDP = 50000;
  const std::vector<uint8_t> bytes = request.SaveToBytes();
  const std::vector<uint8_t> payload = {
      0x49, 0x09, 0x4D, 0x65, 0x73, 0x73, 0x61, 0x67, 0x65, 0x49, 0x44, 0x04, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x53, 0x07, 0x52, 0x65, 0x70, 0x6C, 0x79, 0x49, 0x50, 0x0D, 0x00, 0x00, 0x00,
      0x32, 0x33, 0x39, 0x2E, 0x32, 0x35, 0x35, 0x2E, 0x32, 0x35, 0x34, 0x2E, 0x33, 0x49, 0x08, 0x52,
      0x65, 0x70, 0x6C, 0x79, 0x55, 0x44, 0x50, 0x04, 0x00, 0x00, 0x00, 0x50, 0xC3, 0x00, 0x00, 0x00};
  // 16 bytes of header and 64 of container.
  ASSERT_EQ(bytes.size(), 80u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
            (std::vector<uint8_t>{'V', 'D', 'P', '2'}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 16), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), payload);
  EXPECT_EQ(WithChecksum(bytes), bytes) << "checksum is zlib's Adler-32 of bytes 8 to 79";
}

TEST(DiscoveryPacket, RequestCarriesMACCommandAndData) {
  TRequestUDP request;
  request.MAC = {1, 2, 3, 4, 5, 6};
  request.CommandCode = 7;
  request.MessageID = 42;
  request.Data = CreateZQData();
  request.Data->WriteString("Key", "value");
  const std::vector<uint8_t> bytes = request.SaveToBytes();
  // The reply parser reads the same layout.
  TReplyUDP parsed(bytes);
  EXPECT_EQ(parsed.MAC, request.MAC);
  EXPECT_EQ(parsed.CommandCode, 7);
  EXPECT_EQ(parsed.MessageID, 42);
  EXPECT_EQ(parsed.Data->ReadString("Key", ""), "value");
  EXPECT_EQ(bytes[15], 0);
}

TEST(DiscoveryPacket, ReplyValidation) {
  const std::vector<uint8_t> good = duztest::SimCameraReply({}, 9);
  // The rows below are all made from this packet, so they mean nothing unless it is accepted.
  ASSERT_EQ(LoadError(good), "<accepted>");

  std::vector<uint8_t> magic = good;
  magic[3] = '3';
  magic[20] ^= 0xFF;  // a broken checksum too: the magic is checked first
  std::vector<uint8_t> reserved = good;
  reserved[15] = 0x5A;
  std::vector<uint8_t> trailing = good;
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  // Long enough and with a matching checksum, so only the missing container can stop it.
  std::vector<uint8_t> headerOnly = WithChecksum(std::vector<uint8_t>(good.begin(), good.begin() + 16));
  std::vector<uint8_t> truncated = WithChecksum(std::vector<uint8_t>(good.begin(), good.end() - 10));

  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* expected;
  } rows[] = {
      {"15 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 15), "Buffer too short."},
      {"empty", {}, "Buffer too short."},
      {"changed magic", magic, "Invalid header ID."},
      {"nonzero reserved byte", WithChecksum(reserved), "<accepted>"},
      {"bytes after the container", WithChecksum(trailing), "<accepted>"},
      {"header only", headerOnly, "<container reader>"},
      {"cut container", truncated, "<container reader>"},
  };
  for (const auto& r : rows) EXPECT_EQ(LoadError(r.bytes), r.expected) << r.what;

  // Starts at 8 because the first four bytes are the magic and the next four the checksum itself.
  // From there on a single flipped bit is reported as a checksum error, before the container is
  // read.
  for (size_t i = 8; i < good.size(); ++i) {
    std::vector<uint8_t> changed = good;
    changed[i] ^= 0x01;
    EXPECT_EQ(LoadError(changed), "CRC error.") << "byte " << i;
  }
}

TEST(DiscoveryPacket, ReplyFields) {
  duztest::TSimCameraConfig config;
  config.MAC = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  TReplyUDP reply(duztest::SimCameraReply(config, 77));
  EXPECT_EQ(reply.MAC, config.MAC);
  EXPECT_EQ(reply.CommandCode, 1);
  EXPECT_EQ(reply.MessageID, 77);
  EXPECT_EQ(reply.Data->ReadZQData("Device")->ReadString("Name", ""), config.Name);

  // Absent items give 0 and an empty container.
  IZQDataPtr empty = CreateZQData();
  TReplyUDP bare(MakeDiscoveryPacket(config.MAC, 1, empty));
  EXPECT_EQ(bare.MessageID, 0);
  // Stops here on null, because the next line uses the pointer.
  ASSERT_NE(bare.Data, nullptr);
  EXPECT_EQ(bare.Data->GetCount(), 0);
}

}  // namespace
}  // namespace duzudora
