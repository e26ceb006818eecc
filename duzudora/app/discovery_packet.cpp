/*
 * Builds and parses the discovery datagrams, each a 16-byte header followed by one serialized
 * container. A request gathers its fields into a container, which MakeDiscoveryPacket places
 * behind the header before it computes the checksum. A reply takes the reverse path: length, magic
 * and checksum are tested before the payload is parsed. The wait times are process-wide state,
 * copied in and out whole under a mutex.
 */
#include "duzudora/app/discovery_packet.h"

#include <cstring>
#include <limits>
#include <mutex>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/crypto/cryvane2.h"

namespace duzudora {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'D', 'P', '2'};

// Leaves out the first 8 bytes, the magic and the checksum field itself. ASize must be at least 8
// or the subtraction wraps; both callers pass 16 or more.
uint32_t PacketChecksum(const uint8_t* APacket, size_t ASize) {
  return Adler32(APacket + 8, static_cast<int32_t>(ASize - 8));
}

std::mutex g_timingsLock;
TZQTorvikDiscoveryTimings g_timings;

}  // namespace

std::vector<uint8_t> MakeDiscoveryPacket(const TMACAddress& AMAC, uint8_t ACommandCode,
                                         const IZQDataPtr& APayload) {
  TZQByteStream stream(std::vector<uint8_t>(kDiscoveryHeaderSize, 0));
  // The zeroed header is already in the stream, so writing has to start behind it or the payload
  // would land in the header's place.
  stream.Seek(0, soFromEnd);
  if (APayload) APayload->SaveToStream(stream);
  std::vector<uint8_t> bytes = stream.TakeBytes();
  std::memcpy(bytes.data(), kMagic, 4);
  std::memcpy(bytes.data() + 8, AMAC.data(), 6);
  bytes[14] = ACommandCode;
  bytes[15] = 0;
  // Must follow the writes to bytes 8 to 15, which the checksum covers.
  const uint32_t crc = PacketChecksum(bytes.data(), bytes.size());
  // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return bytes;
}

std::vector<uint8_t> TRequestUDP::SaveToBytes() const {
  IZQDataPtr payload = CreateZQData();
  payload->WriteInteger("MessageID", MessageID);
  payload->WriteString("ReplyIP", ReplyIP);
  payload->WriteInteger("ReplyUDP", ReplyUDP);
  if (Data) payload->WriteZQData("Data", Data);
  return MakeDiscoveryPacket(MAC, CommandCode, payload);
}

TReplyUDP::TReplyUDP(std::span<const uint8_t> ABuffer) {
  if (ABuffer.size() < static_cast<size_t>(kDiscoveryHeaderSize))
    throw EReplyUDPLoadPackage("Buffer too short.");
  if (std::memcmp(ABuffer.data(), kMagic, 4) != 0) throw EReplyUDPLoadPackage("Invalid header ID.");
  // The streams count in 32 bits; no datagram comes near this.
  if (ABuffer.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EReplyUDPLoadPackage("Buffer too long.");
  const uint32_t stored = uint32_t{ABuffer[4]} | uint32_t{ABuffer[5]} << 8 | uint32_t{ABuffer[6]} << 16 |
                          uint32_t{ABuffer[7]} << 24;
  if (PacketChecksum(ABuffer.data(), ABuffer.size()) != stored) throw EReplyUDPLoadPackage("CRC error.");
  std::memcpy(MAC.data(), ABuffer.data() + 8, 6);
  CommandCode = ABuffer[14];
  TZQStaticBufferStream stream(static_cast<const void*>(ABuffer.data()),
                               static_cast<int32_t>(ABuffer.size()));
  stream.SetPosition(kDiscoveryHeaderSize);
  IZQDataPtr payload = LoadZQDataFromStream(stream);
  MessageID = payload->ReadInteger("MessageID", 0);
  Data = ReadReplyContainer(payload, "Data");
}

IZQDataPtr ReadReplyContainer(const IZQDataPtr& AData, const std::string& AName) {
  const int32_t index = AData->IndexOf(AName);
  return index >= 0 ? AData->ReadZQData(index) : CreateZQData();
}

TZQTorvikDiscoveryTimings GetTorvikDiscoveryTimings() {
  std::lock_guard lock(g_timingsLock);
  return g_timings;
}

TZQTorvikDiscoveryTimings SetTorvikDiscoveryTimings(const TZQTorvikDiscoveryTimings& ATimings) {
  std::lock_guard lock(g_timingsLock);
  // Reads the old value and stores the new one under one lock, so a caller can later restore
  // exactly what it replaced.
  return std::exchange(g_timings, ATimings);
}

}  // namespace duzudora
