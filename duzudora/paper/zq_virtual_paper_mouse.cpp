// Editing with the mouse: which object a press belongs to, drags handed to
// the selected object, and new objects of the paper's mode drawn out.
#include <memory>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_line.h"
#include "duzudora/paper/zq_paper_perspective.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/platform/vcl/forms.h"

namespace duzudora {

namespace {

using Mode = TZQVirtualPaperMode;

// The class whose objects (subclasses included) count against a mode's limit.
TZQPaperClass ClassOfMode(Mode AMode) {
  switch (AMode) {
    case Mode::pmDot:
      return PaperClassOf<TZQPaperDot>();
    case Mode::pmLine:
      // Directions derive from the line class, so they count against the line limit too.
      return PaperClassOf<TZQPaperLine>();
    case Mode::pmTripWire:
      return PaperClassOf<TZQPaperTripWire>();
    case Mode::pmRectangle:
      return PaperClassOf<TZQPaperRectangle>();
    case Mode::pmPolygon:
      return PaperClassOf<TZQPaperPolygon>();
    case Mode::pmDirection:
      return PaperClassOf<TZQPaperDirection>();
    case Mode::pmThresholdedDirection:
      return PaperClassOf<TZQPaperThresholdDirection>();
    case Mode::pmPersDirection:
      return PaperClassOf<TZQPaperPerspctivedDirection>();
    case Mode::pmCalibrator:
      return PaperClassOf<TZQPaperPerspctiveCalibrator>();
    case Mode::pmArrow:
      return PaperClassOf<TZQPaperArrow>();
  }
  // Reached only by a value without a case above; then all objects count.
  return PaperClassOf<TZQPaperPoints>();
}

constexpr int32_t kThresholdDirectionLength = 130;
// A new arrow is twice this wide.
constexpr int32_t kArrowHalfWidth = 50;

}  // namespace

void TZQVirtualPaper::RepaintOwner() {
  if (FOwner) FOwner->Repaint();
}

// Offers the press to the selected object and reads the answer from its mode: if it is still idle
// afterwards, it did not take the press and the caller goes on looking.
bool TZQVirtualPaper::TryDrag(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (!FSelected) return false;
  FSelected->OnMouseDown(Sender, Button, Shift, X, Y);
  if (FSelected->Mode() == kPaperModeIdle) return false;
  FSelected->SetCursor();
  RepaintOwner();
  return true;
}

bool TZQVirtualPaper::SelectionStep(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                    int32_t Y) {
  if (Shift.Contains(TShiftStateItem::ssDouble)) {
    // A double click moves on through the list built by an earlier press, which reaches objects
    // covered by others. An empty list gives null and deselects.
    SetSelected(FSelectionList->Next());
    FInModify = FSelected != nullptr;
    if (FInModify) RepaintOwner();
    return FInModify;
  }
  // If Build reports no change, the present selection remains the candidate.
  TZQPaperPoints* candidate = FSelected;
  if (FSelectionList->Build(X, Y)) {
    // The handles of the selected object may lie outside its body.
    if (TryDrag(Sender, Button, Shift, X, Y)) return FInModify = true;
    // Without an active entry the candidate becomes null, which deselects below.
    const int32_t active = FSelectionList->ActiveIndex();
    candidate =
        FSelectionList->Count() > 0 && active >= 0 ? FSelectionList->GetObjectByIndex(active) : nullptr;
  }
  SetSelected(candidate);
  if (candidate && FSelected != candidate) {
    // An event handler chose another object.
    candidate->SetMode(kPaperModeIdle);
    candidate->SetSelected(false);
    FSelectionList->Clear();
  }
  // The press goes to whatever is selected now, which may be the object a handler chose.
  if (TryDrag(Sender, Button, Shift, X, Y)) return FInModify = true;
  // A press on an object counts as handled even if no drag began, so OnMouseDown does not start a
  // new object on top of it.
  FInModify = candidate != nullptr;
  if (FInModify) RepaintOwner();
  return FInModify;
}

void TZQVirtualPaper::StopCreating() {
  FMouseMode = TZQVirtualPaperMouseMode::mmNone;
  FCreatingObject.reset();
}

// Hands the finished object to the list. Using release() leaves a single owner, and SetSelected
// then makes the object current. FCreatingObject must not be empty.
void TZQVirtualPaper::KeepCreating() {
  TZQPaperPoints* object = FCreatingObject.release();
  FObjects->Add(object);
  SetSelected(object);
}

void TZQVirtualPaper::DiscardCreating() {
  FCreatingObject.reset();
  // CreateWithMouse reported the unfinished object as the selection, so listeners must hear that
  // it is gone.
  SetSelected(nullptr);
}

void TZQVirtualPaper::OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                  int32_t Y) {
  // A press tries to select first and creates only if nothing took it. While an object is being
  // drawn, selection is skipped, except that a double click drops the unfinished object and
  // selects.
  if (FMouseMode == TZQVirtualPaperMouseMode::mmNone || Shift.Contains(TShiftStateItem::ssDouble)) {
    if (FMouseMode != TZQVirtualPaperMouseMode::mmNone) StopCreating();
    if (SelectionStep(Sender, Button, Shift, X, Y)) return;
  }
  switch (Button) {
    case TMouseButton::mbLeft:
      CreateWithMouse(Sender, Shift, X, Y);
      break;
    case TMouseButton::mbRight:
      FinishWithMouse();
      break;
    case TMouseButton::mbMiddle:
      RepaintOwner();
      break;
  }
}

void TZQVirtualPaper::CreateWithMouse(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  // Both the total and the limit of the mode's class apply. The object being drawn is not in the
  // list yet and so is not counted: with a limit of 3, two listed lines still allow a third.
  if (GetObjectCount() >= FMaxObject ||
      GetObjectCountByClass(ClassOfMode(FMode)) >= FMaxObjects[size_t(FMode)])
    return;
  // Only the two plain direction modes use the default position; the other kinds start at the
  // mouse.
  const TPoint start = FUseDefaultPos ? FDefaultPos : TPoint{X, Y};
  switch (FMode) {
    case Mode::pmDot:
      FCreatingObject = std::make_unique<TZQPaperDot>(FOwner, this, X, Y, false);
      break;
    case Mode::pmLine:
      FCreatingObject = std::make_unique<TZQPaperLine>(FOwner, this, X, Y, X, Y, false);
      break;
    case Mode::pmTripWire:
    case Mode::pmPolygon:
      if (FCreatingObject) {
        int32_t index = -1;
        // A press on an existing point adds no second point there.
        if (!FCreatingObject->GetPointByCoord(X, Y, index)) FCreatingObject->AddPoint(X, Y, false);
        // With the last allowed point placed, the figure is finished as by a right press. That may
        // empty FCreatingObject, so it is not touched afterwards.
        if (FCreatingObject->IsReachMaxPointCount()) OnMouseDown(Sender, TMouseButton::mbRight, Shift, X, Y);
        RepaintOwner();
        return;
      }
      if (FMode == Mode::pmPolygon) {
        FCreatingObject = std::make_unique<TZQPaperPolygon>(FOwner, this, X, Y, false);
      } else {
        const TPoint first[1] = {{X, Y}};
        FCreatingObject = std::make_unique<TZQPaperTripWire>(FOwner, this, first, false);
      }
      break;
    case Mode::pmRectangle:
      FCreatingObject = std::make_unique<TZQPaperRectangle>(FOwner, this, X, Y, X, Y, false);
      // The right and bottom edges follow the mouse at first.
      FXSide = FYSide = TZQRoundMode::rmUp;
      break;
    case Mode::pmDirection:
      // The end lies one pixel to the right, so the new direction does not start with length zero.
      FCreatingObject =
          std::make_unique<TZQPaperDirection>(FOwner, this, start.X, start.Y, start.X + 1, start.Y, false);
      break;
    case Mode::pmThresholdedDirection:
      FCreatingObject = std::make_unique<TZQPaperThresholdDirection>(
          FOwner, this, start.X, start.Y, kThresholdDirectionLength, 0.0, 90.0, true);
      break;
    case Mode::pmPersDirection:
      FCreatingObject = std::make_unique<TZQPaperPerspctivedDirection>(FOwner, this, X, Y, X, Y, false);
      break;
    case Mode::pmCalibrator:
      FCreatingObject = std::make_unique<TZQPaperPerspctiveCalibrator>(FOwner, this, X, Y, X, Y, false);
      break;
    case Mode::pmArrow: {
      // Both long sides lie on Y, so the arrow begins with no height: for X = 200 it spans 150 to
      // 250.
      const TPoint mask[4] = {{X - kArrowHalfWidth, Y},
                              {X + kArrowHalfWidth, Y},
                              {X + kArrowHalfWidth, Y},
                              {X - kArrowHalfWidth, Y}};
      auto arrow = std::make_unique<TZQPaperArrow>(FOwner, this, mask, false);
      arrow->SetRenderMode(TZQArrowRenderModes{TZQArrowRenderMode::rmConfigure});
      FCreatingObject = std::move(arrow);
      FXSide = FYSide = TZQRoundMode::rmUp;
      break;
    }
  }
  // Reached only for a new object, as added points return earlier. The object stays outside the
  // list until it is kept, and the handlers get a pointer they do not own.
  FMouseMode = TZQVirtualPaperMouseMode::mmCreate;
  if (OnCreateObject) OnCreateObject(FCreatingObject.get());
  if (OnSelectionChange) OnSelectionChange(FCreatingObject.get());
  RepaintOwner();
}

void TZQVirtualPaper::FinishWithMouse() {
  if (FMode == Mode::pmTripWire && FCreatingObject) {
    FMouseMode = TZQVirtualPaperMouseMode::mmNone;
    // A single point makes no segment, so the tripwire is dropped.
    if (FCreatingObject->PointCount() < 2) return DiscardCreating();
    KeepCreating();
    if (OnAfterCreateObject) OnAfterCreateObject(FSelected);
  } else if (FMode == Mode::pmPolygon && FCreatingObject) {
    if (FCreatingObject->PointCount() < 3) {
      FMouseMode = TZQVirtualPaperMouseMode::mmNone;
      return DiscardCreating();
    }
    // With three points or more but fewer than the polygon's own minimum, drawing simply goes on.
    if (!FCreatingObject->IsReachMinPointCount()) return;
    FMouseMode = TZQVirtualPaperMouseMode::mmNone;
    KeepCreating();
  }
  RepaintOwner();
}

void TZQVirtualPaper::OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  if (FMouseMode == TZQVirtualPaperMouseMode::mmNone) {
    // During a drag the moves go to the selected object alone, even when the mouse passes over
    // others.
    if (FInModify && FSelected) {
      FSelected->OnMouseMove(Sender, Shift, X, Y);
    } else {
      // The cursor is reset first, so that an object under the mouse can replace it below.
      Screen().SetCursor(crCross);
      // A hover handler may free nothing, but it may change the cursor.
      const std::vector<TZQPaperPoints*> objects(Objects().begin(), Objects().end());
      for (TZQPaperPoints* o : objects) {
        if (o->Layer() != FCurrentLayer || (FJustSameSelection && o->ObjectType() != FMode)) continue;
        o->OnMouseMove(Sender, Shift, X, Y);
        // The first object to leave idle ends the search, so overlapping objects do not all react
        // to one move.
        if (o->Mode() != kPaperModeIdle) return RepaintOwner();
      }
    }
  } else if (TZQPaperPoints* creating = FCreatingObject.get()) {
    switch (FMode) {
      case Mode::pmLine:
      case Mode::pmDirection:
        // The mode can change while an object is drawn. The cast then gives null and the object is
        // left as it is; the other cases rely on the same check.
        if (auto* line = dynamic_cast<TZQPaperLine*>(creating)) line->SetEndPoint(X, Y);
        break;
      case Mode::pmTripWire:
        if (auto* wire = dynamic_cast<TZQPaperTripWire*>(creating)) wire->SetNewPoint(X, Y);
        break;
      case Mode::pmPolygon:
        if (auto* polygon = dynamic_cast<TZQPaperPolygon*>(creating)) polygon->SetNewPoint(X, Y);
        break;
      case Mode::pmThresholdedDirection:
        if (auto* direction = dynamic_cast<TZQPaperThresholdDirection*>(creating))
          direction->SetDirByCoord(X, Y);
        break;
      case Mode::pmPersDirection:
      case Mode::pmCalibrator:
        if (auto* direction = dynamic_cast<TZQPaperPerspctivedDirection*>(creating))
          direction->SetFirstEndPoint(X, Y);
        break;
      case Mode::pmArrow:
        if (auto* arrow = dynamic_cast<TZQPaperArrow*>(creating)) arrow->SetEndPoint(X, Y);
        break;
      case Mode::pmDot:
        break;
      case Mode::pmRectangle:
        if (auto* rect = dynamic_cast<TZQPaperRectangle*>(creating)) {
          if (FXSide == TZQRoundMode::rmDown && rect->Right() < X) FXSide = TZQRoundMode::rmUp;
          // Once the mouse passes the left edge, that edge follows it: with the left at 100, X =
          // 80 sets the left edge to 80 instead of moving the right edge. Top and bottom work the
          // same way.
          if (X < rect->Left()) FXSide = TZQRoundMode::rmDown;
          if (FYSide == TZQRoundMode::rmDown && rect->Bottom() < Y) FYSide = TZQRoundMode::rmUp;
          if (Y < rect->Top()) FYSide = TZQRoundMode::rmDown;
          if (FXSide == TZQRoundMode::rmUp)
            rect->SetRight(X);
          else
            rect->SetLeft(X);
          if (FYSide == TZQRoundMode::rmUp)
            rect->SetBottom(Y);
          else
            rect->SetTop(Y);
        }
        break;
    }
  }
  RepaintOwner();
}

void TZQVirtualPaper::OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                int32_t Y) {
  // A tripwire or polygon finished by the right press has already left mmCreate. Otherwise a right
  // release cancels the drawing once the object has its minimum of points, and is ignored before
  // that.
  if (FMouseMode == TZQVirtualPaperMouseMode::mmCreate && Button == TMouseButton::mbRight) {
    if (!FCreatingObject || !FCreatingObject->IsReachMinPointCount()) return;
    StopCreating();
    SetSelected(nullptr);
    return RepaintOwner();
  }
  if (FMouseMode == TZQVirtualPaperMouseMode::mmNone) {
    // Walks a copy, because handlers run by the objects may change the list.
    const std::vector<TZQPaperPoints*> objects(Objects().begin(), Objects().end());
    for (TZQPaperPoints* o : objects) {
      o->OnMouseUp(Sender, Button, Shift, X, Y);
      // An object still busy after the release keeps FInModify set, so its drag continues with the
      // next move.
      if (o->Mode() != kPaperModeIdle) return;
    }
    FInModify = false;
    return RepaintOwner();
  }
  TZQPaperPoints* creating = FCreatingObject.get();
  if (!creating) return;
  // Releasing the button ends only one point; the tripwire is completed by the right press or by
  // its last allowed point.
  if (FMode == Mode::pmTripWire) return RepaintOwner();
  if (FMode == Mode::pmPolygon) {
    if (OnAfterCreateObject) OnAfterCreateObject(creating);
    return RepaintOwner();
  }
  // The mode is left before handlers run, so calls they make back into the paper no longer find it
  // drawing.
  FMouseMode = TZQVirtualPaperMouseMode::mmNone;
  // Kept by the rule of its kind; an object of another kind than the mode
  // (the mode changed while it was drawn) by the rule of its own.
  bool keep = true;
  if (auto* rect = dynamic_cast<TZQPaperRectangle*>(creating)) {
    // A click without a drag leaves both sides at 0, so no rectangle is kept.
    keep = rect->Right() - rect->Left() >= 1 && rect->Bottom() - rect->Top() >= 1;
  } else if (auto* arrow = dynamic_cast<TZQPaperArrow*>(creating)) {
    keep = arrow->GetLength() >= 20;
  } else if (auto* direction = dynamic_cast<TZQPaperPerspctivedDirection*>(creating)) {
    keep = direction->Valid();
  } else if (dynamic_cast<TZQPaperDirection*>(creating)) {
    // Directions must be tested before lines, because they are lines too: one of length 15 is
    // dropped here but would pass the line's minimum of 10.
    keep = static_cast<TZQPaperLine*>(creating)->Length() >= 20;
  } else if (auto* line = dynamic_cast<TZQPaperLine*>(creating)) {
    keep = line->Length() >= 10;
  }
  if (!keep) return DiscardCreating();
  // Here the handler runs before the object joins the list and becomes selected, while for a
  // tripwire it runs after.
  if (OnAfterCreateObject) OnAfterCreateObject(creating);
  KeepCreating();
  RepaintOwner();
}

}  // namespace duzudora
