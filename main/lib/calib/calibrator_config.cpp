/*
 * Converts the 2-D calibration record with the generic conversion and then strips the stored-grid
 * element when no grid is held, so readers of the result never meet an empty one.
 */
#include "main/lib/calib/calibrator_config.h"

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

namespace {

constexpr Token kTokenFixPointHelper = TokenId("FixPointHelper");

// Drops the top-level "FixPointHelper" element while the stored grid is empty.
void DropEmptyFixPointHelper(const CFairyCData& helper, CData& node) {
  // A null value and a node without elements both count as an empty grid.
  if (helper.Value() && helper.Value()->GetCount() != 0) return;
  const int32_t position = node.Find(kTokenFixPointHelper);
  if (position >= 0) node.RemoveAt(static_cast<size_t>(position));
}

}  // namespace

CData CCalibrator2DConfig::ToCData(const AFairyAccessFilter& filter) const {
  CData node = CDataFairyBase::ToCData(filter);
  DropEmptyFixPointHelper(fixPointHelper, node);
  return node;
}

CData CCalibrator2DConfig::ToCDataWithOptions(const AFairyAccessFilter& filter) const {
  CData node = CDataFairyBase::ToCDataWithOptions(filter);
  DropEmptyFixPointHelper(fixPointHelper, node);
  return node;
}

}  // namespace zqlib
