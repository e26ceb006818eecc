/*
 * Supplies a string tree with sorting, tooltips, column fitting and linked check boxes through
 * static handlers that keep no state of their own. The set-up functions fill empty event slots;
 * from then on the tree drives the code. A header click stores the sort column and direction and
 * calls SortTree, which gets its order from the compare handler. Resizes and updates lead to
 * AutoFitColumns. The set-up functions leave the two check handlers unbound, so a tree that wants
 * them must be given both.
 */
#include "duzudora/app/virtual_tree_utils.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <string>

namespace duzudora {

namespace {

// Locale-aware and case-insensitive, like the platform's text comparison.
const QCollator& TextCollator() {
  // Built once, on first use, with the default locale of that moment; a later change of the
  // default locale does not reach it.
  static const QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

}  // namespace

// ---- handlers ---------------------------------------------------------------------------

void TZQVirtualTreeEvents::VSTHeaderClick(TVTHeader* Sender, const TVTHeaderHitInfo& HitInfo) {
  // With hoHeaderClickAutoSort the header sorts by itself, and a second sort here would flip the
  // direction back.
  if (Sender == nullptr || Sender->Options().Contains(THeaderOption::hoHeaderClickAutoSort) ||
      !Sender->IsValidColumn(HitInfo.Column))
    return;
  // With column 2 sorted ascending, a click on 2 makes it descending, while a click on 3 sorts 3
  // ascending whatever the direction was before.
  if (HitInfo.Column == Sender->SortColumn()) {
    Sender->SetSortDirection(Sender->SortDirection() == TSortDirection::sdAscending
                                 ? TSortDirection::sdDescending
                                 : TSortDirection::sdAscending);
  } else {
    // The column that loses the sort goes back to the tree's colour. The check is needed because
    // there may be no sort column yet.
    if (Sender->IsValidColumn(Sender->SortColumn()))
      Sender->Column(Sender->SortColumn()).Options.Include(TVTColumnOption::coParentColor);
    Sender->SetSortColumn(HitInfo.Column);
    Sender->SetSortDirection(TSortDirection::sdAscending);
  }
  // The last argument keeps the sort from initialising nodes that were not yet needed.
  Sender->Treeview()->SortTree(Sender->SortColumn(), Sender->SortDirection(), false);
}

void TZQVirtualTreeEvents::VSTGetHint(TBaseVirtualTree* Sender, PVirtualNode Node, int32_t Column,
                                      TVTTooltipLineBreakStyle&, std::string& HintText) {
  HintText = Sender->Text(Node, Column);
}

void TZQVirtualTreeEvents::VSTCompareNodes(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2,
                                           int32_t Column, int32_t& Result) {
  // Each text has its own buffer, so fetching the second cannot overwrite the first before they
  // are compared. Texts that differ only in case give 0.
  std::u16string first, second;
  Result = TextCollator().compare(QStringView(Sender->TextUtf16(Node1, Column, first)),
                                  QStringView(Sender->TextUtf16(Node2, Column, second)));
}

void TZQVirtualTreeEvents::VSTResize(TObject* Sender) {
  auto* tree = dynamic_cast<TVirtualStringTree*>(Sender);
  // While the user drags a column edge, fitting would work against the drag, so it waits for a
  // later resize or update.
  if (tree == nullptr || tree->Header().States().Contains(THeaderState::hsColumnWidthTracking)) return;
  AutoFitColumns(tree);
}

void TZQVirtualTreeEvents::VSTUpdating(TBaseVirtualTree* Sender, TVTUpdateState) { AutoFitColumns(Sender); }

// Carries a check change down the branch. Mixed marks a node that is on only through its parent:
// with child A checked and child B unchecked, checking the parent turns B mixed, and unchecking it
// turns B back. A stays checked both times, and its subtree is not touched.
void TZQVirtualTreeEvents::VSTChecked(TBaseVirtualTree* Sender, PVirtualNode Node) {
  Sender->BeginUpdate();
  try {
    if (Sender->CheckState(Node) == TCheckState::csUncheckedNormal) {
      // The list is complete before the first state changes; the search descends by state, so
      // changing nodes during it would alter what it finds.
      for (PVirtualNode n : GetChildNodesByCheckState(Node, TCheckState::csMixedNormal))
        Sender->SetCheckState(n, TCheckState::csUncheckedNormal);
    } else {
      for (PVirtualNode n : GetChildNodesByCheckState(Node, TCheckState::csUncheckedNormal))
        Sender->SetCheckState(n, TCheckState::csMixedNormal);
    }
    Sender->InvalidateChildren(Node, true);
  } catch (...) {
    // Both ways out must end the update, or the tree would stay locked against repainting.
    Sender->EndUpdate();
    throw;
  }
  Sender->EndUpdate();
}

// Under a parent that is not unchecked, a node cannot become plainly unchecked: unchecking a
// checked child of a checked parent gives mixed. This keeps to the states VSTChecked works with.
void TZQVirtualTreeEvents::VSTChecking(TBaseVirtualTree*, PVirtualNode Node, TCheckState& NewState, bool&) {
  if (NewState == TCheckState::csUncheckedNormal && Node != nullptr && Node->Parent != nullptr &&
      Node->Parent->CheckState != TCheckState::csUncheckedNormal)
    NewState = TCheckState::csMixedNormal;
}

// ---- set-up -------------------------------------------------------------------------------

void SetSortEvents(TVirtualStringTree* ATree) {
  if (!ATree->OnHeaderClick) ATree->OnHeaderClick = &TZQVirtualTreeEvents::VSTHeaderClick;
  if (!ATree->OnCompareNodes) ATree->OnCompareNodes = &TZQVirtualTreeEvents::VSTCompareNodes;
}

void SetAutoFitEvents(TVirtualStringTree* ATree) {
  if (!ATree->OnResize) ATree->OnResize = &TZQVirtualTreeEvents::VSTResize;
  if (!ATree->OnUpdating) ATree->OnUpdating = &TZQVirtualTreeEvents::VSTUpdating;
}

void SetupVirtualStringTree(TVirtualStringTree* ATree, int32_t ANodeDataSize, int32_t AOptions) {
  TVTHeader& header = ATree->Header();
  // Read once, so header options and columns must be in place before this call. A hidden header
  // without toAutoSort gets sort handlers only through the option bit; AOptions 3 asks for both
  // sets.
  const bool sortable =
      ATree->AutoOptions.Contains(TVTAutoOption::toAutoSort) ||
      (header.Options().Contains(THeaderOption::hoVisible) &&
       header.Options().Contains(THeaderOption::hoShowSortGlyphs) && header.ColumnCount() > 0);
  if (sortable || (AOptions & VST_SETUP_SORT_EVENTS) != 0) SetSortEvents(ATree);
  if ((AOptions & VST_SETUP_AUTOFIT_EVENTS) != 0) SetAutoFitEvents(ATree);
  // A tree with its own hint handler keeps its hint mode and ShowHint setting too.
  if (!ATree->OnGetHint) {
    ATree->HintMode = THintMode::hmTooltip;
    ATree->ShowHint = true;
    ATree->OnGetHint = &TZQVirtualTreeEvents::VSTGetHint;
  }
  ATree->SetNodeDataSize(ANodeDataSize);
  // Only a pair of margins still at 4 is changed; other values stand as they are.
  if (header.ColumnCount() > 1 && ATree->TextMargin == 4 && ATree->Margin == 4) ATree->TextMargin = 2;
}

void FitColumn(TVTHeader& AHeader, int32_t AIndex) {
  AHeader.Column(AIndex).SetWidth(AHeader.Treeview()->GetMaxColumnWidth(AIndex, false));
}

void AutoFitColumns(TVirtualStringTree* ATree) {
  TVTHeader& header = ATree->Header();
  const int32_t autoSize = header.AutoSizeIndex;
  // Without a valid auto-size column the header fits the columns itself; the two NoColumn bounds
  // set no limit to the range.
  if (!header.IsValidColumn(autoSize)) {
    header.AutoFitColumns(false, TSmartAutoFitType::smaUseColumnOption, NoColumn, NoColumn);
    return;
  }
  int32_t others = 0;
  for (int32_t i = 0; i < header.ColumnCount(); ++i) {
    if (i == autoSize) continue;
    FitColumn(header, i);
    // Adds the width read back after fitting, since the column may limit the width it was given.
    others += header.Column(i).Width();
  }
  // With a client width of 500 and 320 taken by the others, content 250 wide gets 180, and content
  // 100 wide gets 100.
  header.Column(autoSize).SetWidth(
      std::min(ATree->GetMaxColumnWidth(autoSize, false), ATree->ClientWidth() - others));
}

// ---- node lists ---------------------------------------------------------------------------

TNodeArray GetSelectedNodes(TVirtualStringTree* ATree) {
  // The list holds plain pointers and does not keep nodes alive; it is stale once one of them is
  // deleted.
  TNodeArray nodes;
  for (PVirtualNode n = ATree->GetFirstSelected(); n != nullptr; n = ATree->GetNextSelected(n))
    nodes.push_back(n);
  return nodes;
}

TNodeArray GetAllNodes(TVirtualStringTree* ATree) {
  TNodeArray nodes;
  for (PVirtualNode n = ATree->GetFirstNoInit(); n != nullptr; n = ATree->GetNextNoInit(n))
    nodes.push_back(n);
  return nodes;
}

PVirtualNode AddNode(TVirtualStringTree* ATree, PVirtualNode AParent, TVTNodeAttachMode AMode,
                     void* AUserData) {
  PVirtualNode node = ATree->InsertNode(AParent, AMode, AUserData);
  if (node != nullptr) node->States.Include(TVirtualNodeState::vsOnFreeNodeCallRequired);
  return node;
}

// Does not test the state of ANode itself. If child A and its child A1 match, and child B does not
// but its child B1 does, the result is A, A1. A null node gives an empty list.
TNodeArray GetChildNodesByCheckState(PVirtualNode ANode, TCheckState AState) {
  TNodeArray nodes;
  if (ANode == nullptr) return nodes;
  for (PVirtualNode child : ANode->Children) {
    if (child->CheckState != AState) continue;
    nodes.push_back(child);
    AppendNodes(nodes, GetChildNodesByCheckState(child, AState));
  }
  return nodes;
}

// The two must be different vectors, because inserting a vector's own range into itself is
// undefined.
void AppendNodes(TNodeArray& ADest, const TNodeArray& ASource) {
  if (!ASource.empty()) ADest.insert(ADest.end(), ASource.begin(), ASource.end());
}

}  // namespace duzudora
