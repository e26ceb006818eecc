#pragma once
// The packets of the maker's own multicast discovery, in both directions:
//   0  4  magic "VDP2"
//   4  4  Adler-32 of bytes 8 to the end (little-endian)
//   8  6  MAC: the device addressed (all zero: every device) or answering
//  14  1  command code: 0 in requests, 1 in replies
//  15  1  reserved: 0 when sent, ignored on receipt
//  16  .. one ZQData container in its stream form
// The protocol carries no authentication: any host can answer for a device.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "duzudora/app/device_config_common.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

inline constexpr char kDiscoveryRequestGroup[] = "239.255.254.4";
inline constexpr uint16_t kDiscoveryRequestPort = 53535;
inline constexpr char kDiscoveryReplyGroup[] = "239.255.254.3";
inline constexpr int32_t kDiscoveryHeaderSize = 16;
inline constexpr int32_t kDiscoveryReceiveBufferSize = 16384;

// A received packet that is not a valid discovery packet.
DUZ_DECLARE_EXCEPTION(EReplyUDPLoadPackage, Exception);

// The header (checksum included) followed by the stream form of APayload.
std::vector<uint8_t> MakeDiscoveryPacket(const TMACAddress& AMAC, uint8_t ACommandCode,
                                         const IZQDataPtr& APayload);

class TRequestUDP {
 public:
  TMACAddress MAC{};
  uint8_t CommandCode = 0;
  std::string ReplyIP;  // 8-bit text
  int32_t ReplyUDP = 0;
  int32_t MessageID = 0;
  IZQDataPtr Data;  // null: no "Data" item

  // Payload items in this order: "MessageID", "ReplyIP", "ReplyUDP", "Data".
  std::vector<uint8_t> SaveToBytes() const;
};

class TReplyUDP {
 public:
  // Raises EReplyUDPLoadPackage "Buffer too short.", "Invalid header ID." or
  // "CRC error.", in that order of checks; a malformed payload raises the
  // container reader's error. Bytes after the container are ignored.
  explicit TReplyUDP(std::span<const uint8_t> ABuffer);

  TMACAddress MAC{};
  uint8_t CommandCode = 0;
  int32_t MessageID = 0;
  IZQDataPtr Data;  // never null: empty when the payload has no "Data"
};

// The nested container AName of a received container, or a new empty one
// (also for an item of another type, which is logged); the received
// container is left as it is.
IZQDataPtr ReadReplyContainer(const IZQDataPtr& AData, const std::string& AName);

// The waits of one discovery pass; tests shorten them.
struct TZQTorvikDiscoveryTimings {
  uint32_t SendIntervalMs = 50;  // after each datagram of a burst
  uint32_t BurstPauseMs = 2000;  // between two of the four bursts
  uint32_t ListenMs = 10000;     // FindDevices, after the sending
  uint32_t QueryWaitMs = 8000;   // QueryDeviceIPAddress, after the sending
};

TZQTorvikDiscoveryTimings GetTorvikDiscoveryTimings();
// Returns the previous timings.
TZQTorvikDiscoveryTimings SetTorvikDiscoveryTimings(const TZQTorvikDiscoveryTimings& ATimings);

}  // namespace duzudora
