/*
 * Converts alarm responses into the nodes that command replies carry.
 */
#include "main/lib/subdev/alarm_records.h"

namespace zqlib {

CData AlarmResponseToCData(const AlarmResponse<CFairyCData>& response) {
  return response.ToCData(AFairyAccessFilter{1, 0});
}

}  // namespace zqlib
