#pragma once
// Perspective directions and calibrators on a 640 x 480 owner, for the tests of their parts.
#include <gtest/gtest.h>

#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_perspective.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;
using Part = TZQPersDirSelectedPart;
using Direction = TZQPaperPerspctivedDirection;
using Calibrator = TZQPaperPerspctiveCalibrator;

class PaperPerspective : public ::testing::Test {
 protected:
  // A 100 x 150 rectangle: start line on top from A (left) to B, end line
  // below it.
  Direction Rectangle(int32_t ATop = 2, int32_t ABottom = 2) {
    return Direction(&owner, &paper, 100, 300, 200, 300, 100, 450, 200, 450, ABottom, ATop, false);
  }

  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, Mode::pmPersDirection, false};
};

class PaperCalibrator : public ::testing::Test {
 protected:
  // The 100 x 150 rectangle (an up calibration) with the given tips.
  Calibrator Rectangle(TPoint ATipA, TPoint ATipB) {
    return Calibrator(&owner, &paper, 100, 300, 200, 300, 100, 450, 200, 450, ATipA, ATipB, false);
  }

  FakeOwnerControl owner{640, 480};
  TZQVirtualPaper paper{&owner, TZQVirtualPaperMode::pmCalibrator, false};
};

}  // namespace duzudora::test
