// Fuzz target: bytes as a changed-block table through ReadChangedBlockList
// with their real length; an accepted table is written again by the writer's
// rule and must read back to the same indices when they increase.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/mjpeg_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> table(data, data + size);
  std::vector<uint16_t> list;
  try {
    zqlib::ReadChangedBlockList(list, table.data(), int64_t(table.size()));
  } catch (const zqlib::CException&) {
    if (!list.empty()) abort();
    return 0;
  }
  bool increasing = true;
  for (size_t i = 1; i < list.size(); ++i) increasing = increasing && list[i] > list[i - 1];
  if (increasing && size > 8 && table[8] <= 16) {
    const std::vector<uint8_t> again = zqlib::WriteChangedBlockTable(list, table[8]);
    std::vector<uint16_t> back;
    zqlib::ReadChangedBlockList(back, again.data(), int64_t(again.size()));
    if (back != list) abort();
  }
  return 0;
}
