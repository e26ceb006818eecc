// The paper's perspective directions and calibrators added from code.
#include <memory>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_perspective.h"

namespace duzudora {

// The new direction goes to AddKind inside a unique_ptr, so ownership has left this method by the
// time it returns. The caller receives a plain pointer that carries no ownership and must not
// delete it.
TZQPaperPerspctivedDirection* TZQVirtualPaper::AddPersDirection(int32_t AStartX, int32_t AStartY,
                                                                int32_t AStartX1, int32_t AStartY1,
                                                                int32_t AEndX, int32_t AEndY, int32_t AEndX1,
                                                                int32_t AEndY1, int32_t AStartThickness,
                                                                int32_t AEndThickness, bool AVirtual) {
  // Ten int32_t values follow each other here, so two swapped arguments would still compile. Keep
  // the order start, second start, end, second end, then the two thicknesses.
  return AddKind(std::make_unique<TZQPaperPerspctivedDirection>(FOwner, this, AStartX, AStartY, AStartX1,
                                                                AStartY1, AEndX, AEndY, AEndX1, AEndY1,
                                                                AStartThickness, AEndThickness, AVirtual));
}

// Nothing in AData is looked at here: reading it is left to the constructor, and no virtual flag
// is passed along.
TZQPaperPerspctivedDirection* TZQVirtualPaper::AddPersDirection(const IZQDataPtr& AData) {
  return AddKind(std::make_unique<TZQPaperPerspctivedDirection>(FOwner, this, AData));
}

// It takes the same eight coordinates as AddPersDirection, but ends with two height points in
// place of the two thicknesses.
TZQPaperPerspctiveCalibrator* TZQVirtualPaper::AddPersCalibrator(int32_t AStartX, int32_t AStartY,
                                                                 int32_t AStartX1, int32_t AStartY1,
                                                                 int32_t AEndX, int32_t AEndY, int32_t AEndX1,
                                                                 int32_t AEndY1, const TPoint& AHeightA,
                                                                 const TPoint& AHeightB, bool AVirtual) {
  return AddKind(std::make_unique<TZQPaperPerspctiveCalibrator>(FOwner, this, AStartX, AStartY, AStartX1,
                                                                AStartY1, AEndX, AEndY, AEndX1, AEndY1,
                                                                AHeightA, AHeightB, AVirtual));
}

}  // namespace duzudora
