#pragma once
// Small paper objects of the base class alone, for the tests of the base
// and of the paper.
#include <initializer_list>
#include <memory>

#include "duzudora/paper/zq_paint_paper.h"

namespace duzudora::test {

struct ShapeOptions {
  bool Move = true, MovePoint = true, MoveEdge = true, Rotate = true;
  // The fewest vertices a right click leaves; 0: right clicks edit nothing.
  int32_t EditMin = 0;
  TZQVirtualPaperMode Kind = TZQVirtualPaperMode::pmPolygon;
};

// Hit tests, drags and handles of the base; drawn as its handles.
class TestShape : public TZQPaperPoints {
 public:
  TestShape(TZQVirtualPaper* APaper, std::initializer_list<TPoint> APoints, ShapeOptions AOptions = {},
            TWinControl* AOwner = nullptr)
      : TZQPaperPoints(AOwner ? AOwner : APaper->Owner(), APaper, AOptions.Move, AOptions.MovePoint,
                       AOptions.MoveEdge, AOptions.Rotate),
        FOptions(AOptions) {
    for (const TPoint& p : APoints) AddPoint(p.X, p.Y, false);
  }
  void Draw(TZQDirectX* ADirectX, const TRect&, bool) override { DrawPoints(ADirectX); }
  TZQVirtualPaperMode ObjectType() const override { return FOptions.Kind; }

 protected:
  int32_t RightClickEditMinPoints() const override { return FOptions.EditMin; }

 private:
  ShapeOptions FOptions;
};

// A subclass, for the look-ups by class.
class TestShapeChild : public TestShape {
 public:
  using TestShape::TestShape;
};

// Adds a shape through the paper's common add path.
template <class Kind = TestShape>
Kind* AddShape(TZQVirtualPaper& APaper, std::initializer_list<TPoint> APoints, ShapeOptions AOptions = {}) {
  return static_cast<Kind*>(APaper.AddCreatedObject(std::make_unique<Kind>(&APaper, APoints, AOptions)));
}

}  // namespace duzudora::test
