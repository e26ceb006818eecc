// The paper's dots, lines, directions, tripwires and rectangles added from code.
#include <memory>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_line.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "duzudora/paper/zq_paper_tripwire.h"

namespace duzudora {

// Adds figures to the paper from code, without the mouse. Each method builds its object with the
// paper's owner and the paper itself, hands it over to AddKind as a unique_ptr and returns what
// AddKind gives back. The overloads differ in their source, which is either plain coordinates or a
// data list, and where AVirtual is taken it goes on to the object's constructor unchanged.
TZQPaperDot* TZQVirtualPaper::AddDot(int32_t AX, int32_t AY, bool AVirtual) {
  return AddKind(std::make_unique<TZQPaperDot>(FOwner, this, AX, AY, AVirtual));
}

TZQPaperLine* TZQVirtualPaper::AddLine(int32_t AStartX, int32_t AStartY, int32_t AEndX, int32_t AEndY,
                                       bool AVirtual) {
  return AddKind(std::make_unique<TZQPaperLine>(FOwner, this, AStartX, AStartY, AEndX, AEndY, AVirtual));
}

TZQPaperLine* TZQVirtualPaper::AddLine(int32_t AStartX, int32_t AStartY, int32_t AEndX, int32_t AEndY,
                                       bool AVirtual, uint32_t AColor, uint32_t ABorderColor) {
  auto line = std::make_unique<TZQPaperLine>(FOwner, this, AStartX, AStartY, AEndX, AEndY, AVirtual);
  // Colours are set while the line is still held here. After the move below the local pointer is
  // null, so further settings belong before it.
  line->SetColors(AColor, ABorderColor);
  return AddKind(std::move(line));
}

TZQPaperLine* TZQVirtualPaper::AddLine(const IZQDataPtr& AData, bool AVirtual) {
  return AddKind(std::make_unique<TZQPaperLine>(FOwner, this, AData, AVirtual));
}

TZQPaperDirection* TZQVirtualPaper::AddDirection(int32_t AStartX, int32_t AStartY, int32_t AEndX,
                                                 int32_t AEndY, bool AVirtual) {
  return AddKind(std::make_unique<TZQPaperDirection>(FOwner, this, AStartX, AStartY, AEndX, AEndY, AVirtual));
}

TZQPaperThresholdDirection* TZQVirtualPaper::AddThresholdedDirection(int32_t APosX, int32_t APosY,
                                                                     int32_t ALength,
                                                                     double ADirectionInDegree,
                                                                     double ATresholdInDegree,
                                                                     bool AShowThreshold) {
  // Direction and threshold are both passed on in degrees; only the position and length are
  // coordinates.
  return AddKind(std::make_unique<TZQPaperThresholdDirection>(
      FOwner, this, APosX, APosY, ALength, ADirectionInDegree, ATresholdInDegree, AShowThreshold));
}

TZQPaperThresholdDirection* TZQVirtualPaper::AddThresholdedDirection(int32_t APosX, int32_t APosY,
                                                                     int32_t ALength) {
  // Starts at direction 0 with a threshold of 0 that is not shown. A direction drawn with the
  // mouse starts differently, with a threshold of 90 degrees that is shown.
  return AddThresholdedDirection(APosX, APosY, ALength, 0.0, 0.0, false);
}

TZQPaperTripWire* TZQVirtualPaper::AddTripWire(const IZQDataPtr& ACoordsData, bool AVirtual) {
  // The last argument, false, makes the constructor read the data as a point list.
  return AddKind(std::make_unique<TZQPaperTripWire>(FOwner, this, ACoordsData, AVirtual, false));
}

TZQPaperTripWire* TZQVirtualPaper::AddTripWireFromArrayZQData(const IZQDataPtr& ACoordsData, bool AVirtual) {
  // Here true makes the constructor read a segment list instead. Passing one kind of data to the
  // method for the other would misread it.
  return AddKind(std::make_unique<TZQPaperTripWire>(FOwner, this, ACoordsData, AVirtual, true));
}

TZQPaperTripWire* TZQVirtualPaper::AddTripWire(std::span<const TPoint> APoints, bool AVirtual) {
  // The object is built from the caller's points directly, with no data list between, so the span
  // has to stay valid for the length of this call.
  return AddKind(std::make_unique<TZQPaperTripWire>(FOwner, this, APoints, AVirtual));
}

TZQPaperRectangle* TZQVirtualPaper::AddRectangle(int32_t AX, int32_t AY, int32_t AX1, int32_t AY1,
                                                 bool AVirtual) {
  return AddKind(std::make_unique<TZQPaperRectangle>(FOwner, this, AX, AY, AX1, AY1, AVirtual));
}

TZQPaperRectangle* TZQVirtualPaper::AddRectangle(const IZQDataPtr& AData, bool AVirtual) {
  return AddKind(std::make_unique<TZQPaperRectangle>(FOwner, this, AData, AVirtual));
}

TZQPaperRectangle* TZQVirtualPaper::AddRectangleWireFromArrayZQData(const IZQDataPtr& ACoordsData) {
  // Leaving out the virtual flag selects another constructor than the one AddRectangle uses for
  // its data, so adding a flag here would change how the data is read.
  return AddKind(std::make_unique<TZQPaperRectangle>(FOwner, this, ACoordsData));
}

}  // namespace duzudora
