/*
 * Shows a tree of nodes, linked by Parent and Children, in a Qt tree view. TVirtualStringTree
 * holds the nodes, the model turns them into Qt indexes, and texts, colours and comparisons come
 * from the On... handlers. Inserts, deletions and sorts wrap their change to Children in the
 * matching model notices. A changed row is put on two lists, one for widths and one for sorting,
 * which MeasureStaleRows and SortTree work off later, so that one change in a long list costs
 * little. Automatic sorting waits while an update is open, and EndUpdate then does it.
 */
#include "duzudora/platform/vcl/virtual_trees.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "duzudora/platform/vcl/text_advances.h"

namespace duzudora {

// ---- model and view -----------------------------------------------------------------

class TVirtualTreeModel final : public QAbstractItemModel {
 public:
  explicit TVirtualTreeModel(TVirtualStringTree* ATree) : FTree(ATree) {}

  // The row comes from Position, which may renumber the siblings first, and the node travels in
  // the index's internal pointer. Null and the root give the invalid index, Qt's form for the top
  // level; NodeOf turns it back into the root.
  QModelIndex IndexOf(PVirtualNode ANode, int AColumn = 0) const {
    if (ANode == nullptr || ANode == FTree->RootNode()) return {};
    return createIndex(static_cast<int>(FTree->Position(ANode)), AColumn, ANode);
  }
  PVirtualNode NodeOf(const QModelIndex& AIndex) const {
    return AIndex.isValid() ? static_cast<PVirtualNode>(AIndex.internalPointer()) : FTree->RootNode();
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    const PVirtualNode p = NodeOf(parent);
    if (row < 0 || column < 0 || column >= columnCount(parent) ||
        static_cast<size_t>(row) >= p->Children.size())
      return {};
    return createIndex(row, column, p->Children[static_cast<size_t>(row)]);
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return {};
    return IndexOf(NodeOf(child)->Parent);
  }
  int rowCount(const QModelIndex& parent) const override {
    if (parent.column() > 0) return 0;
    return static_cast<int>(NodeOf(parent)->Children.size());
  }
  // At least one column, so that nodes have an index, and can be selected, in a tree whose header
  // has no columns.
  int columnCount(const QModelIndex&) const override { return std::max(1, FTree->Header().ColumnCount()); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const PVirtualNode node = NodeOf(index);
    switch (role) {
      case Qt::DisplayRole:
        return QString::fromStdString(FTree->Text(node, index.column()));
      case Qt::ForegroundRole: {
        const TColor color = FTree->TextColor(node, index.column());
        if (color == clDefault) return {};
        return ColorToQColor(color);
      }
      case Qt::ToolTipRole: {
        const std::string hint = FTree->HintText(node, index.column());
        if (hint.empty()) return {};
        return QString::fromStdString(hint);
      }
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !FTree->Header().IsValidColumn(section))
      return {};
    return QString::fromStdString(FTree->Header().Column(section).Text);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  // The protected notifications, for the tree.
  void BeginInsert(const QModelIndex& p, int first) { beginInsertRows(p, first, first); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(const QModelIndex& p, int first) { beginRemoveRows(p, first, first); }
  void EndRemove() { endRemoveRows(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // Only rows move: the header keeps its sections without mapping them.
  void LayoutAboutToChange() { emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint); }
  void LayoutChanged() { emit layoutChanged({}, QAbstractItemModel::VerticalSortHint); }
  QModelIndexList Persistent() const { return persistentIndexList(); }
  void ChangePersistent(const QModelIndexList& from, const QModelIndexList& to) {
    changePersistentIndexList(from, to);
  }
  void RowChanged(PVirtualNode ANode) {
    emit dataChanged(IndexOf(ANode, 0), IndexOf(ANode, columnCount({}) - 1));
  }

 private:
  TVirtualStringTree* FTree;
};

class TVirtualTreeView final : public QTreeView {
 public:
  explicit TVirtualTreeView(QWidget* AParent) : QTreeView(AParent) {}
  // Set by the tree's constructor and put back to null by its destructor, because the view can
  // outlive the tree.
  TVirtualStringTree* FTree = nullptr;

 protected:
  void resizeEvent(QResizeEvent* AEvent) override {
    QTreeView::resizeEvent(AEvent);
    if (FTree != nullptr) FTree->Resized();
  }
};

namespace {

// Tells the tree whether the mouse is down on the header, so a resize
// during that time is the user dragging a column border.
class THeaderPressFilter final : public QObject {
 public:
  THeaderPressFilter(QObject* AParent, bool* APressed, TVTHeader* AHeader)
      : QObject(AParent), FPressed(APressed), FHeader(AHeader) {}

 protected:
  // Returns false so that the header still gets the event. The release also ends the tracking
  // state, which the sectionResized handler sets while the button is down.
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::MouseButtonPress) {
      *FPressed = true;
    } else if (AEvent->type() == QEvent::MouseButtonRelease) {
      *FPressed = false;
      auto states = FHeader->States();
      states.Exclude(THeaderState::hsColumnWidthTracking);
      FHeader->SetStates(states);
    }
    return false;
  }

 private:
  bool* FPressed;
  TVTHeader* FHeader;
};

}  // namespace

// ---- columns and header -------------------------------------------------------------

void TVirtualTreeColumn::SetWidth(int32_t AWidth) {
  // The upper bound is raised to FMinWidth because std::clamp needs an ordered range, so the
  // minimum wins: with minimum 50 and maximum 30, a width of 100 becomes 50.
  FWidth = std::clamp(AWidth, FMinWidth, std::max(FMinWidth, FMaxWidth));
  if (FHeader != nullptr) FHeader->Treeview()->SyncColumnWidth(FIndex);
}

void TVirtualTreeColumn::SetMinWidth(int32_t AMinWidth) {
  FMinWidth = std::max(0, AMinWidth);
  if (FWidth < FMinWidth) SetWidth(FMinWidth);
}

// A new column changes what the model reports for every row, so the model is reset around it. The
// returned reference stays valid when more columns are added, since FColumns holds pointers. All
// widths are pushed again afterwards; SyncColumnWidth skips the sections that have theirs.
TVirtualTreeColumn& TVTHeader::AddColumn(const std::string& AText, int32_t AMinWidth, int32_t AWidth) {
  FTree->FModel->BeginReset();
  auto column = std::make_unique<TVirtualTreeColumn>();
  column->Text = AText;
  column->FIndex = ColumnCount();
  column->FMinWidth = std::max(0, AMinWidth);
  column->FWidth = std::max(column->FMinWidth, AWidth);
  FColumns.push_back(std::move(column));
  FTree->FModel->EndReset();
  FColumns.back()->FHeader = this;
  for (int32_t i = 0; i < ColumnCount(); ++i) FTree->SyncColumnWidth(i);
  FTree->SyncHeader();
  return *FColumns.back();
}

void TVTHeader::SetOptions(TSet<THeaderOption> AOptions) {
  FOptions = AOptions;
  FTree->SyncHeader();
}

// Inside an update the sort is left out here, as EndUpdate runs AutoSortIfNeeded once the
// outermost update closes.
void TVTHeader::SetSortColumn(int32_t AColumn) {
  if (AColumn == FSortColumn) return;
  FSortColumn = AColumn;
  FTree->SyncHeader();
  if (FTree->UpdateCount() == 0) FTree->AutoSortIfNeeded();
}

void TVTHeader::SetSortDirection(TSortDirection ADirection) {
  if (ADirection == FSortDirection) return;
  FSortDirection = ADirection;
  FTree->SyncHeader();
  if (FTree->UpdateCount() == 0) FTree->AutoSortIfNeeded();
}

// A negative or too large end means the last column: with four columns, 1 and -1 fit columns 1 to
// 3. SetWidth keeps each measured width within the column's limits.
void TVTHeader::AutoFitColumns(bool, TSmartAutoFitType, int32_t ARangeStartCol, int32_t ARangeEndCol) {
  if (FColumns.empty()) return;
  const int32_t first = std::max(0, ARangeStartCol);
  const int32_t last = (ARangeEndCol < 0 || ARangeEndCol >= ColumnCount()) ? ColumnCount() - 1 : ARangeEndCol;
  for (int32_t i = first; i <= last; ++i) Column(i).SetWidth(FTree->GetMaxColumnWidth(i));
}

// ---- the tree -------------------------------------------------------------------------

struct TVirtualStringTree::TWidthCache {
  // What the widths were measured with; a change measures every row again.
  bool valid = false;
  QFont font;
  int32_t textMargin = 0, margin = 0, indent = 0, columns = 0;
  std::shared_ptr<TTextAdvances> advances;
  // The map is ordered, so its last key is the widest row, and the row counts tell when a width is
  // no longer in use: when {80: 3, 120: 1} loses its 120 row, the widest becomes 80.
  std::vector<std::map<int32_t, uint32_t>> counts;  // per column: width -> rows
  std::vector<PVirtualNode> stale;                  // rows to measure
  // Each measured row's texts and widths, at its slot times the columns;
  // growing moves none of them.
  std::deque<std::string> texts;
  std::deque<int32_t> widths;
  std::vector<uint32_t> freeSlots;
  // Texts the shaper measured (the others are summed cheaply).
  std::unordered_map<std::string, int32_t> shaped;

  int32_t Advance(const std::string& AText) {
    if (const auto summed = advances->Summed(AText)) return *summed;
    auto it = shaped.find(AText);
    if (it == shaped.end()) {
      if (shaped.size() > 65536) shaped.clear();  // bounded: many rows have unique texts
      it = shaped.emplace(AText, advances->Shaped(AText)).first;
    }
    return it->second;
  }
  // UINT32_MAX marks a row without measurements, and there is nothing to release. Otherwise
  // MeasureStaleRows has counted each of its cells, so the find succeeds. Slot 3 in a tree of four
  // columns owns cells 12 to 15.
  void Release(PVirtualNode ANode) {
    if (ANode->WidthSlot == UINT32_MAX) return;
    const size_t at = size_t{ANode->WidthSlot} * static_cast<size_t>(columns);
    for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
      const auto it = counts[c].find(widths[at + c]);
      if (--it->second == 0) counts[c].erase(it);
      texts[at + c].clear();
    }
    freeSlots.push_back(ANode->WidthSlot);
    ANode->WidthSlot = UINT32_MAX;
  }
};

namespace {

// One set of advances per font for every tree: measuring them costs a few
// hundred shapes.
std::shared_ptr<TTextAdvances> AdvancesFor(const QFont& AFont) {
  // Keyed by the font's description, so that equal fonts share an entry. Entries stay until the
  // program ends, even when no tree uses the font any more.
  static std::map<QString, std::shared_ptr<TTextAdvances>> fonts;
  auto& advances = fonts[AFont.toString()];
  if (!advances) advances = std::make_shared<TTextAdvances>(AFont);
  return advances;
}

}  // namespace

// FContext owns the header filter and is the context of each connection made here, so that
// deleting this one object cuts all of them off.
TVirtualStringTree::TVirtualStringTree(QWidget* AParent)
    : FHeader(this),
      FRoot(std::make_unique<TVirtualNode>()),
      FContext(new QObject),
      FWidths(std::make_unique<TWidthCache>()) {
  FView = new TVirtualTreeView(AParent);
  FModel = new TVirtualTreeModel(this);
  FView->setModel(FModel);
  FView->FTree = this;
  FView->setRootIsDecorated(false);
  FView->setUniformRowHeights(true);
  FView->setAllColumnsShowFocus(true);
  FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = FView->header();
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->viewport()->installEventFilter(new THeaderPressFilter(FContext, &FHeaderPressed, &FHeader));
  QObject::connect(header, &QHeaderView::sectionClicked, FContext, [this](int section) {
    HeaderClicked({section, TMouseButton::mbLeft});
  });
  QObject::connect(header, &QHeaderView::sectionResized, FContext, [this](int section, int, int size) {
    // FSyncing marks a resize that SyncColumnWidth started, whose width the column holds already.
    if (FSyncing || !FHeader.IsValidColumn(section)) return;
    TVirtualTreeColumn& column = FHeader.Column(section);
    // A drag past a limit is undone: with a minimum of 50 and a drag to 30, FWidth becomes 50 and
    // the section is set back to 50.
    column.FWidth = std::clamp(size, column.FMinWidth, std::max(column.FMinWidth, column.FMaxWidth));
    if (column.FWidth != size) SyncColumnWidth(section);
    if (FHeaderPressed) {
      auto states = FHeader.States();
      states.Include(THeaderState::hsColumnWidthTracking);
      FHeader.SetStates(states);
    }
  });
  // setModel installs the selection model, so the connection has to come after it. The handler
  // gets the focused node, which need not be one whose selection changed.
  QObject::connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, FContext,
                   [this](const QItemSelection&, const QItemSelection&) {
                     if (OnChange) OnChange(this, FocusedNode());
                   });
  QObject::connect(FView, &QWidget::customContextMenuRequested, FContext,
                   [this](const QPoint& pos) { ContextMenu(pos); });
  SetSelectionOptions({});
  SyncHeader();
}

TVirtualStringTree::~TVirtualStringTree() {
  // Goes first, so that no selection, resize or menu handler connected here runs while the nodes
  // are freed. Clear still needs the model, and the view must let go of it before it is deleted.
  // The view itself is left to its parent widget.
  delete FContext;
  FView->FTree = nullptr;
  Clear();
  FView->setModel(nullptr);
  delete FModel;
}

QTreeView* TVirtualStringTree::Widget() const { return FView; }

void TVirtualStringTree::SetNodeDataSize(int32_t ASize) {
  // Existing nodes have buffers of the old size, so the size cannot change while the tree holds
  // nodes.
  if (!FRoot->Children.empty()) return;
  FNodeDataSize = std::max(0, ASize);
}

void* TVirtualStringTree::GetNodeData(PVirtualNode ANode) const {
  if (ANode == nullptr || ANode == FRoot.get() || FNodeDataSize == 0) return nullptr;
  return ANode->Data.data();
}

PVirtualNode TVirtualStringTree::AddChild(PVirtualNode AParent, void* AUserData) {
  return InsertNode(AParent, TVTNodeAttachMode::amAddChildLast, AUserData);
}

// Returns null for amNoWhere and for a place beside the root or beside null. In the child modes a
// null ANode means the root.
PVirtualNode TVirtualStringTree::InsertNode(PVirtualNode ANode, TVTNodeAttachMode AMode, void* AUserData) {
  PVirtualNode parent = nullptr;
  size_t position = 0;
  switch (AMode) {
    case TVTNodeAttachMode::amNoWhere:
      return nullptr;
    case TVTNodeAttachMode::amAddChildFirst:
    case TVTNodeAttachMode::amAddChildLast:
      parent = ANode != nullptr ? ANode : FRoot.get();
      position = AMode == TVTNodeAttachMode::amAddChildFirst ? 0 : parent->Children.size();
      break;
    case TVTNodeAttachMode::amInsertBefore:
    case TVTNodeAttachMode::amInsertAfter:
      if (ANode == nullptr || ANode == FRoot.get()) return nullptr;
      parent = ANode->Parent;
      position = Position(ANode) + (AMode == TVTNodeAttachMode::amInsertAfter ? 1 : 0);
      break;
  }
  auto* node = new TVirtualNode;
  node->Parent = parent;
  // Rounds up to whole max_align_t units, which keeps the buffer aligned for ordinary types: 20
  // bytes take two units where a unit has 16 bytes.
  node->Data.resize((static_cast<size_t>(FNodeDataSize) + sizeof(std::max_align_t) - 1) /
                    sizeof(std::max_align_t));
  // The pointer itself goes into the first bytes of the node's data, not what it points to. When
  // the data is too small to hold a pointer, it is dropped and the state stays unset.
  if (AUserData != nullptr && static_cast<size_t>(FNodeDataSize) >= sizeof(void*)) {
    std::memcpy(node->Data.data(), &AUserData, sizeof(void*));
    node->States.Include(TVirtualNodeState::vsInitialUserData);
  }
  // Qt needs this notice before Children changes and EndInsert after it, so that its persistent
  // indexes can follow the rows that shift.
  FModel->BeginInsert(FModel->IndexOf(parent), static_cast<int>(position));
  parent->Children.insert(parent->Children.begin() + static_cast<std::ptrdiff_t>(position), node);
  node->Index = static_cast<uint32_t>(position);  // the rows after it are renumbered when next asked
  FModel->EndInsert();
  // Counts the nodes below the top level; SortFlatIncrementally works only while it is 0.
  if (parent != FRoot.get()) ++FNestedCount;
  // Comes before the sort, which has to find the new row among the stale ones to place it.
  MarkChanged(node);
  if (FUpdateCount == 0) AutoSortIfNeeded();
  return node;
}

void TVirtualStringTree::Renumber(PVirtualNode AParent) {
  for (size_t i = 0; i < AParent->Children.size(); ++i)
    AParent->Children[i]->Index = static_cast<uint32_t>(i);
}

// A node's Index is kept lazily: inserts and moves set only the nodes they
// place, and the first question about a node whose Index is out of date
// renumbers its siblings.
uint32_t TVirtualStringTree::Position(PVirtualNode ANode) const {
  const auto& siblings = ANode->Parent->Children;
  // Index is checked against the sibling list itself, so a change needs no announcement. After an
  // insert at 0 the old first row still says 0, finds the new row there and has the siblings
  // renumbered. The root has no siblings and must not be passed.
  if (ANode->Index >= siblings.size() || siblings[ANode->Index] != ANode) Renumber(ANode->Parent);
  return ANode->Index;
}

// The flags mirror membership in the two lists: they keep a row from being queued twice, and
// ForgetNode relies on them to know what to search.
void TVirtualStringTree::MarkChanged(PVirtualNode ANode) {
  if (!ANode->WidthsStale) {
    ANode->WidthsStale = true;
    FWidths->stale.push_back(ANode);
  }
  if (!ANode->SortStale) {
    ANode->SortStale = true;
    FSortStale.push_back(ANode);
  }
}

// Both lists and the width counts refer to the node and must drop it before it is deleted. Clear
// has emptied them in one go, so FClearing skips the searches, which are linear for each node.
void TVirtualStringTree::ForgetNode(PVirtualNode ANode) {
  if (FClearing) return;
  TWidthCache& w = *FWidths;
  if (ANode->WidthsStale) w.stale.erase(std::find(w.stale.begin(), w.stale.end(), ANode));
  if (w.valid) w.Release(ANode);
  if (ANode->SortStale) FSortStale.erase(std::find(FSortStale.begin(), FSortStale.end(), ANode));
  if (ANode->Parent != FRoot.get()) --FNestedCount;
}

// Children go first, so that a node's Parent still exists when ForgetNode reads it. OnFreeNode
// runs just before the delete, while the node's data can still be read, and only for nodes that
// were initialized or flagged for it.
void TVirtualStringTree::FreeNode(PVirtualNode ANode) {
  for (PVirtualNode child : ANode->Children) FreeNode(child);
  ANode->Children.clear();
  ForgetNode(ANode);
  if (OnFreeNode && (ANode->States.Contains(TVirtualNodeState::vsInitialized) ||
                     ANode->States.Contains(TVirtualNodeState::vsOnFreeNodeCallRequired)))
    OnFreeNode(this, ANode);
  delete ANode;
}

void TVirtualStringTree::DeleteNode(PVirtualNode ANode) {
  if (ANode == nullptr || ANode == FRoot.get()) return;
  PVirtualNode parent = ANode->Parent;
  const uint32_t position = Position(ANode);
  // The row leaves Children between the two notices and is freed after both, so that the view and
  // its selection model have dropped it by then.
  FModel->BeginRemove(FModel->IndexOf(parent), static_cast<int>(position));
  parent->Children.erase(parent->Children.begin() + position);
  FModel->EndRemove();
  FreeNode(ANode);
}

void TVirtualStringTree::Clear() {
  std::vector<PVirtualNode> nodes;
  FModel->BeginReset();
  // The model is already empty when the first node is freed, so an OnFreeNode handler meets a tree
  // without rows.
  nodes.swap(FRoot->Children);
  FModel->EndReset();
  *FWidths = TWidthCache{};
  FSortStale.clear();
  FSorted = false;
  FNestedCount = 0;
  FClearing = true;
  for (PVirtualNode node : nodes) FreeNode(node);
  FClearing = false;
}

uint32_t TVirtualStringTree::ChildCount(PVirtualNode ANode) const {
  return static_cast<uint32_t>((ANode != nullptr ? ANode : FRoot.get())->Children.size());
}

uint32_t TVirtualStringTree::TotalCount() const {
  uint32_t n = 0;
  for (PVirtualNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node)) ++n;
  return n;
}

// Only sets the state; no handler is called here. The state is what later makes FreeNode report
// the node to OnFreeNode.
void TVirtualStringTree::InitNode(PVirtualNode ANode) {
  if (ANode != nullptr) ANode->States.Include(TVirtualNodeState::vsInitialized);
}

PVirtualNode TVirtualStringTree::GetFirstNoInit() const {
  return FRoot->Children.empty() ? nullptr : FRoot->Children.front();
}

// Visits a parent before its children. With A holding B and C, followed by D, the order is A, B,
// C, D: after C the loop climbs to A and takes its sibling.
PVirtualNode TVirtualStringTree::GetNextNoInit(PVirtualNode ANode) const {
  if (ANode == nullptr) return nullptr;
  if (!ANode->Children.empty()) return ANode->Children.front();
  for (PVirtualNode n = ANode; n != nullptr && n != FRoot.get(); n = n->Parent) {
    if (PVirtualNode sibling = GetNextSibling(n)) return sibling;
  }
  return nullptr;
}

PVirtualNode TVirtualStringTree::GetFirst() {
  PVirtualNode node = GetFirstNoInit();
  InitNode(node);
  return node;
}

PVirtualNode TVirtualStringTree::GetNext(PVirtualNode ANode) {
  PVirtualNode node = GetNextNoInit(ANode);
  InitNode(node);
  return node;
}

PVirtualNode TVirtualStringTree::GetFirstChild(PVirtualNode ANode) const {
  const PVirtualNode parent = ANode != nullptr ? ANode : FRoot.get();
  return parent->Children.empty() ? nullptr : parent->Children.front();
}

PVirtualNode TVirtualStringTree::GetNextSibling(PVirtualNode ANode) const {
  if (ANode == nullptr || ANode->Parent == nullptr) return nullptr;
  const size_t next = Position(ANode) + 1;
  return next < ANode->Parent->Children.size() ? ANode->Parent->Children[next] : nullptr;
}

PVirtualNode TVirtualStringTree::GetFirstSelected() const {
  for (PVirtualNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node))
    if (Selected(node)) return node;
  return nullptr;
}

PVirtualNode TVirtualStringTree::GetNextSelected(PVirtualNode ANode) const {
  // Walks the tree and not Qt's selection, so the rows come in tree order and a step costs as much
  // as the rows it passes.
  for (PVirtualNode node = GetNextNoInit(ANode); node != nullptr; node = GetNextNoInit(node))
    if (Selected(node)) return node;
  return nullptr;
}

int32_t TVirtualStringTree::GetNodeLevel(PVirtualNode ANode) const {
  int32_t level = 0;
  for (PVirtualNode n = ANode; n != nullptr && n->Parent != nullptr && n->Parent != FRoot.get();
       n = n->Parent)
    ++level;
  return level;
}

bool TVirtualStringTree::Selected(PVirtualNode ANode) const {
  if (ANode == nullptr || ANode == FRoot.get()) return false;
  return FView->selectionModel()->isSelected(FModel->IndexOf(ANode, 0));
}

void TVirtualStringTree::SetSelected(PVirtualNode ANode, bool ASelected) {
  if (ANode == nullptr || ANode == FRoot.get()) return;
  // Adds or removes this row alone and leaves the rest of the selection as it is.
  FView->selectionModel()->select(
      FModel->IndexOf(ANode, 0),
      (ASelected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

uint32_t TVirtualStringTree::SelectedCount() const {
  uint32_t n = 0;
  for (PVirtualNode node = GetFirstSelected(); node != nullptr; node = GetNextSelected(node)) ++n;
  return n;
}

void TVirtualStringTree::ClearSelection() { FView->selectionModel()->clearSelection(); }

PVirtualNode TVirtualStringTree::FocusedNode() const {
  const QModelIndex current = FView->selectionModel()->currentIndex();
  return current.isValid() ? FModel->NodeOf(current) : nullptr;
}

void TVirtualStringTree::SetFocusedNode(PVirtualNode ANode) {
  // NoUpdate moves the focus without touching the selection.
  FView->selectionModel()->setCurrentIndex(FModel->IndexOf(ANode, 0), QItemSelectionModel::NoUpdate);
}

void TVirtualStringTree::SetSelectionOptions(TSet<TVTSelectionOption> AOptions) {
  FSelectionOptions = AOptions;
  FView->setSelectionMode(AOptions.Contains(TVTSelectionOption::toMultiSelect)
                              ? QAbstractItemView::ExtendedSelection
                              : QAbstractItemView::SingleSelection);
  FView->setSelectionBehavior(AOptions.Contains(TVTSelectionOption::toFullRowSelect)
                                  ? QAbstractItemView::SelectRows
                                  : QAbstractItemView::SelectItems);
}

void TVirtualStringTree::BeginUpdate() {
  if (FUpdateCount++ == 0 && OnUpdating) OnUpdating(this, TVTUpdateState::usBegin);
}

void TVirtualStringTree::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored, as the count must not wrap below 0. The sort
  // comes before usEnd, so that the handler sees the rows in their sorted order.
  if (FUpdateCount == 0) return;
  if (--FUpdateCount > 0) return;
  AutoSortIfNeeded();
  if (OnUpdating) OnUpdating(this, TVTUpdateState::usEnd);
}

void TVirtualStringTree::AutoSortIfNeeded() {
  if (AutoOptions.Contains(TVTAutoOption::toAutoSort) && FHeader.IsValidColumn(FHeader.SortColumn()))
    SortTree(FHeader.SortColumn(), FHeader.SortDirection(), false);
}

void TVirtualStringTree::SortChildren(PVirtualNode ANode, int32_t AColumn, TSortDirection ADirection,
                                      bool ARecursive) {
  auto& children = ANode->Children;
  // Each row's text is fetched once; the compares read it from the row.
  for (PVirtualNode child : children) KeepSortText(child, AColumn);
  {
    const TSortTextScope scope(*this, ANode, true);
    // Equal rows keep their earlier order. Descending swaps the arguments instead of negating the
    // result, and since 0 stays 0, ties keep their order in both directions.
    std::stable_sort(children.begin(), children.end(), [&](PVirtualNode a, PVirtualNode b) {
      int32_t result = 0;
      if (ADirection == TSortDirection::sdAscending)
        OnCompareNodes(this, a, b, AColumn, result);
      else
        OnCompareNodes(this, b, a, AColumn, result);
      return result < 0;
    });
  }
  Renumber(ANode);
  // Each level opens a scope of its own, because HasSortText accepts the children of one parent at
  // a time.
  if (ARecursive)
    for (PVirtualNode child : children) SortChildren(child, AColumn, ADirection, true);
}

void TVirtualStringTree::Reorder(const std::function<void()>& AReorder) {
  // Selection and focus are kept by the view as persistent indexes: they
  // follow their nodes to the new rows.
  FModel->LayoutAboutToChange();
  // Read after LayoutAboutToChange, since selection models make persistent indexes in answer to
  // that signal.
  const QModelIndexList before = FModel->Persistent();
  // Node and column identify a cell across the move, and IndexOf asks for its new row afterwards.
  // AReorder may therefore permute nodes but not free them.
  std::vector<std::pair<PVirtualNode, int>> cells;
  cells.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& i : before) cells.emplace_back(FModel->NodeOf(i), i.column());
  AReorder();
  QModelIndexList after;
  after.reserve(before.size());
  for (const auto& [node, column] : cells) after.push_back(FModel->IndexOf(node, column));
  FModel->ChangePersistent(before, after);
  FModel->LayoutChanged();
}

void TVirtualStringTree::Sort(PVirtualNode ANode, int32_t AColumn, TSortDirection ADirection, bool ADoInit) {
  if (!OnCompareNodes) return;
  PVirtualNode parent = ANode != nullptr ? ANode : FRoot.get();
  if (ADoInit)
    for (PVirtualNode child : parent->Children) InitNode(child);
  Reorder([&] { SortChildren(parent, AColumn, ADirection, false); });
  // The rows may no longer stand as SortTree left them, so the next SortTree has to do a full
  // sort.
  FSorted = false;
}

// The order a full stable sort gives, for a flat tree that was sorted by the
// same column and direction and has few rows changed since: the unchanged
// rows keep their order, and each changed row goes where the sort's order
// (its text, then its position before the sort) puts it.
bool TVirtualStringTree::SortFlatIncrementally(int32_t AColumn, TSortDirection ADirection) {
  auto& children = FRoot->Children;
  // False asks the caller for a full sort. The limit is about one changed row in eight: with 100
  // rows, 13 changed ones pass (104 <= 108) and 14 do not (112 > 108). Nested nodes rule this way
  // out because it handles the top level alone.
  if (!FSorted || FNestedCount != 0 || AColumn != FSortedColumn || ADirection != FSortedDirection ||
      FSortStale.size() * 8 > children.size() + 8)
    return false;
  // A changed row whose text in the column is what it was stays where it is.
  std::erase_if(FSortStale, [&](PVirtualNode n) {
    // This runs before the scope below opens, so that Text asks OnGetText and the comparison is
    // with the present text. A row whose kept text belongs to another column stays in the list.
    if (n->SortTextColumn != AColumn || Text(n, AColumn) != n->SortText) return false;
    n->SortStale = false;
    return true;
  });
  if (FSortStale.empty()) return true;
  const TSortTextScope scope(*this, FRoot.get(), false);
  // The order of the sort: by text, then by position before it.
  const auto before = [&](PVirtualNode a, uint32_t atA, PVirtualNode b, uint32_t atB) {
    int32_t result = 0;
    if (ADirection == TSortDirection::sdAscending)
      OnCompareNodes(this, a, b, AColumn, result);
    else
      OnCompareNodes(this, b, a, AColumn, result);
    return result < 0 || (result == 0 && atA < atB);
  };
  if (FSortStale.size() == 1) {
    // One row (a new one, or one whose texts changed): find its place among
    // the others and move only the rows between.
    PVirtualNode moved = FSortStale.front();
    FSortStale.clear();
    // Fetched while SortStale is still set, so that HasSortText does not answer with the old text.
    // Clearing the flag afterwards lets the comparisons read the new one.
    KeepSortText(moved, AColumn);
    moved->SortStale = false;
    const size_t from = Position(moved);
    size_t lo = 0, hi = children.size() - 1;  // positions among the others
    // The search counts the other rows only, so from the moved row's own place on, the real
    // position is one higher. Say 10, 20, 30, 40 and the 20 at position 1 becomes 35: 30 goes
    // before it, 40 does not, and the search ends at 2.
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const size_t at = mid < from ? mid : mid + 1;
      if (before(children[at], static_cast<uint32_t>(at), moved, static_cast<uint32_t>(from)))
        lo = mid + 1;
      else
        hi = mid;
    }
    const size_t to = lo;
    if (to == from) return true;
    Reorder([&] {
      const auto at = children.begin();
      // Rotating by one shifts each row between by a single place. In that example from is 1 and
      // to is 2, so 30 and 35 change places and the list reads 10, 30, 35, 40.
      if (to < from)
        std::rotate(at + static_cast<std::ptrdiff_t>(to), at + static_cast<std::ptrdiff_t>(from),
                    at + static_cast<std::ptrdiff_t>(from) + 1);
      else
        std::rotate(at + static_cast<std::ptrdiff_t>(from), at + static_cast<std::ptrdiff_t>(from) + 1,
                    at + static_cast<std::ptrdiff_t>(to) + 1);
      moved->Index = static_cast<uint32_t>(to);  // the rows between are renumbered when next asked
    });
    return true;
  }
  // The comparison below reads Index directly, without Position, so the numbers must be current.
  // They keep the places before the sort until the last Renumber, which is what settles ties.
  Renumber(FRoot.get());
  std::vector<PVirtualNode> rest;
  rest.reserve(children.size());
  for (PVirtualNode n : children)
    if (!n->SortStale) rest.push_back(n);
  std::vector<PVirtualNode> changed;
  changed.swap(FSortStale);
  for (PVirtualNode n : changed) {
    KeepSortText(n, AColumn);
    n->SortStale = false;
  }
  const auto byOrder = [&](PVirtualNode a, PVirtualNode b) { return before(a, a->Index, b, b->Index); };
  // Rows inserted earlier take part in the search for later ones. The list stays sorted after each
  // insert, so the binary search remains valid.
  for (PVirtualNode n : changed) rest.insert(std::lower_bound(rest.begin(), rest.end(), n, byOrder), n);
  if (rest != children)
    Reorder([&] {
      children.swap(rest);
      Renumber(FRoot.get());
    });
  return true;
}

void TVirtualStringTree::SortTree(int32_t AColumn, TSortDirection ADirection, bool ADoInit) {
  if (!OnCompareNodes) return;
  if (ADoInit)
    for (PVirtualNode n = GetFirstNoInit(); n != nullptr; n = GetNextNoInit(n)) InitNode(n);
  if (SortFlatIncrementally(AColumn, ADirection)) return;
  Reorder([&] { SortChildren(FRoot.get(), AColumn, ADirection, true); });
  // The full sort has fetched every row's text, so no row is stale any more. With nested nodes
  // FSorted becomes false and the next SortTree sorts in full again.
  for (PVirtualNode n : FSortStale) n->SortStale = false;
  FSortStale.clear();
  FSorted = FNestedCount == 0;  // the sort left each row's text in SortText
  FSortedColumn = AColumn;
  FSortedDirection = ADirection;
}

void TVirtualStringTree::RepaintNode(PVirtualNode ANode) { InvalidateNode(ANode); }

void TVirtualStringTree::InvalidateNode(PVirtualNode ANode) {
  if (ANode == nullptr || ANode == FRoot.get()) return;
  // Queued before the signal, because receivers of dataChanged may run at once and ask for widths
  // or a sort.
  MarkChanged(ANode);
  FModel->RowChanged(ANode);
}

void TVirtualStringTree::InvalidateChildren(PVirtualNode ANode, bool ARecursive) {
  const PVirtualNode parent = ANode != nullptr ? ANode : FRoot.get();
  for (PVirtualNode child : parent->Children) {
    InvalidateNode(child);
    if (ARecursive) InvalidateChildren(child, true);
  }
}

void TVirtualStringTree::KeepSortText(PVirtualNode ANode, int32_t AColumn) {
  ANode->SortText = Text(ANode, AColumn);
  ANode->SortTextUtf16 = QString::fromStdString(ANode->SortText).toStdU16String();
  ANode->SortTextColumn = AColumn;
}

// While the tree sorts, a row placed or fetched for the sort column whose
// texts have not changed since has that text still.
bool TVirtualStringTree::HasSortText(PVirtualNode ANode, int32_t AColumn) const {
  // The kept text of a stale row counts only when FSortTextsFetched is set; otherwise such a row
  // goes back to OnGetText.
  return ANode->Parent == FSortTextsParent && ANode->SortTextColumn == AColumn &&
         (!ANode->SortStale || FSortTextsFetched);
}

std::string TVirtualStringTree::Text(PVirtualNode ANode, int32_t AColumn) {
  std::string text;
  if (ANode == nullptr || ANode == FRoot.get()) return text;
  // Asking for a text initializes the node, so a row the view has painted is later reported to
  // OnFreeNode.
  InitNode(ANode);
  if (HasSortText(ANode, AColumn)) return ANode->SortText;
  if (OnGetText) OnGetText(this, ANode, AColumn, TVSTTextType::ttNormal, text);
  return text;
}

std::u16string_view TVirtualStringTree::TextUtf16(PVirtualNode ANode, int32_t AColumn,
                                                  std::u16string& ABuffer) {
  // The returned view points into the node or into ABuffer and is good only until that string
  // changes. A caller that compares two nodes therefore needs a buffer for each.
  if (ANode != nullptr && ANode != FRoot.get() && HasSortText(ANode, AColumn)) {
    InitNode(ANode);
    return ANode->SortTextUtf16;
  }
  ABuffer = QString::fromStdString(Text(ANode, AColumn)).toStdU16String();
  return ABuffer;
}

TColor TVirtualStringTree::TextColor(PVirtualNode ANode, int32_t AColumn) {
  TCanvas canvas;
  // The handler works on a canvas made for this call, and the font colour it leaves there is the
  // answer; anything else it sets is dropped.
  if (ANode != nullptr && OnPaintText) OnPaintText(this, canvas, ANode, AColumn, TVSTTextType::ttNormal);
  return canvas.Font.Color;
}

std::string TVirtualStringTree::HintText(PVirtualNode ANode, int32_t AColumn) {
  std::string hint;
  if (!ShowHint || HintMode != THintMode::hmTooltip || !OnGetHint) return hint;
  TVTTooltipLineBreakStyle style = TVTTooltipLineBreakStyle::hlbDefault;
  OnGetHint(this, ANode, AColumn, style, hint);
  return hint;
}

void TVirtualStringTree::MeasureStaleRows() {
  TWidthCache& w = *FWidths;
  const QFont& font = FView->font();
  const int32_t columns = FHeader.ColumnCount();
  if (!w.valid || w.font != font || w.textMargin != TextMargin || w.margin != Margin || w.indent != Indent ||
      w.columns != columns) {
    w = TWidthCache{.valid = true,
                    .font = font,
                    .textMargin = TextMargin,
                    .margin = Margin,
                    .indent = Indent,
                    .columns = columns,
                    .advances = AdvancesFor(font),
                    .counts = decltype(w.counts)(static_cast<size_t>(columns)),
                    .stale = {},
                    .texts = {},
                    .widths = {},
                    .freeSlots = {},
                    .shaped = {}};
    // The new cache has no slots and an empty list, so the old slot numbers mean nothing in it.
    // Every node loses its slot and is queued, whatever its flag said before.
    for (PVirtualNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node)) {
      node->WidthSlot = UINT32_MAX;
      node->WidthsStale = true;
      w.stale.push_back(node);
    }
  }
  if (w.stale.empty()) return;
  std::vector<PVirtualNode> stale;
  // The list is taken out of the cache first, and each flag is cleared before the row's texts are
  // fetched. An OnGetText handler that invalidates a row thus queues it for the next call without
  // disturbing this loop.
  stale.swap(w.stale);
  const auto width = static_cast<size_t>(columns);
  std::string text;
  for (PVirtualNode node : stale) {
    node->WidthsStale = false;
    const bool measured = node->WidthSlot != UINT32_MAX;
    if (!measured) {
      if (w.freeSlots.empty()) {
        // Slots count rows, not cells: with 3 columns and 12 stored widths the next slot is 4. The
        // max avoids a division by zero when there are no columns.
        node->WidthSlot = static_cast<uint32_t>(w.widths.size() / std::max<size_t>(width, 1));
        w.widths.resize(w.widths.size() + width);
        w.texts.resize(w.texts.size() + width);
      } else {
        node->WidthSlot = w.freeSlots.back();
        w.freeSlots.pop_back();
      }
    }
    const size_t at = size_t{node->WidthSlot} * width;
    const int32_t indent = Indent * GetNodeLevel(node);
    for (int32_t c = 0; c < columns; ++c) {
      const size_t cell = at + static_cast<size_t>(c);
      text = Text(node, c);
      if (measured && text == w.texts[cell]) continue;  // the text, and so its width, stayed
      // An advance of 50 with TextMargin 4 and Margin 4 makes a cell 62 wide. Column 0 also holds
      // the indentation, one Indent for each level.
      int32_t textWidth = w.Advance(text) + 2 * TextMargin + Margin;
      if (c == 0) textWidth += indent;
      auto& counts = w.counts[static_cast<size_t>(c)];
      // The old width must leave the counts before the cell is overwritten, or it could not be
      // found again. A row that just took a reused slot skips this, because Release has already
      // uncounted what was there.
      if (measured) {
        const auto it = counts.find(w.widths[cell]);
        if (--it->second == 0) counts.erase(it);
      }
      w.widths[cell] = textWidth;
      w.texts[cell].swap(text);
      ++counts[textWidth];
    }
  }
}

int32_t TVirtualStringTree::GetMaxColumnWidth(int32_t AColumn, bool) {
  // For a column of the header only the changed rows are measured. Another index, such as 0 in a
  // tree without header columns, is measured over all rows on each call with the same formula.
  if (FHeader.IsValidColumn(AColumn)) {
    MeasureStaleRows();
    const auto& counts = FWidths->counts[static_cast<size_t>(AColumn)];
    return counts.empty() ? 0 : counts.rbegin()->first;
  }
  const QFontMetrics metrics(FView->font());
  int32_t widest = 0;
  for (PVirtualNode node = GetFirstNoInit(); node != nullptr; node = GetNextNoInit(node)) {
    int32_t width =
        metrics.horizontalAdvance(QString::fromStdString(Text(node, AColumn))) + 2 * TextMargin + Margin;
    if (AColumn == 0) width += Indent * GetNodeLevel(node);
    widest = std::max(widest, width);
  }
  return widest;
}

int32_t TVirtualStringTree::ClientWidth() const { return FView->viewport()->width(); }

void TVirtualStringTree::SetCheckState(PVirtualNode ANode, TCheckState AState) {
  if (ANode == nullptr || ANode == FRoot.get()) return;
  ANode->CheckState = AState;
  InvalidateNode(ANode);
}

void TVirtualStringTree::CheckClick(PVirtualNode ANode, TCheckState ANewState) {
  if (ANode == nullptr || ANode == FRoot.get()) return;
  // Starts as true, so that a click is accepted when no OnChecking handler is set. SetCheckState
  // itself asks no one, and OnChecked runs once the new state is in place.
  bool allowed = true;
  if (OnChecking) OnChecking(this, ANode, ANewState, allowed);
  if (!allowed) return;
  SetCheckState(ANode, ANewState);
  if (OnChecked) OnChecked(this, ANode);
}

void TVirtualStringTree::HeaderClicked(const TVTHeaderHitInfo& AHitInfo) {
  if (FHeader.Options().Contains(THeaderOption::hoHeaderClickAutoSort) &&
      FHeader.IsValidColumn(AHitInfo.Column)) {
    // A click on the current sort column turns the direction around; another column starts
    // ascending.
    if (FHeader.SortColumn() == AHitInfo.Column) {
      FHeader.SetSortDirection(FHeader.SortDirection() == TSortDirection::sdAscending
                                   ? TSortDirection::sdDescending
                                   : TSortDirection::sdAscending);
    } else {
      FHeader.SetSortColumn(AHitInfo.Column);
      FHeader.SetSortDirection(TSortDirection::sdAscending);
    }
    // With toAutoSort the setters above have sorted already, and in a flat tree this call then
    // finds no stale row and returns. Without it, or while an update is open, this call does the
    // sorting.
    SortTree(FHeader.SortColumn(), FHeader.SortDirection(), false);
  }
  if (OnHeaderClick) OnHeaderClick(&FHeader, AHitInfo);
}

void TVirtualStringTree::SyncHeader() {
  QHeaderView* header = FView->header();
  const auto options = FHeader.Options();
  header->setVisible(options.Contains(THeaderOption::hoVisible));
  header->setSectionsMovable(options.Contains(THeaderOption::hoDrag));
  const bool glyph =
      options.Contains(THeaderOption::hoShowSortGlyphs) && FHeader.IsValidColumn(FHeader.SortColumn());
  header->setSortIndicatorShown(glyph);
  if (glyph)
    header->setSortIndicator(FHeader.SortColumn(), FHeader.SortDirection() == TSortDirection::sdAscending
                                                       ? Qt::AscendingOrder
                                                       : Qt::DescendingOrder);
}

void TVirtualStringTree::SyncColumnWidth(int32_t AIndex) {
  if (!FHeader.IsValidColumn(AIndex)) return;
  QHeaderView* header = FView->header();
  // Asking for the width the section has already does nothing; skipping it
  // spares the header's own checks on every fit of the columns.
  if (!header->isSectionHidden(AIndex) && header->sectionSize(AIndex) == FHeader.Column(AIndex).Width())
    return;
  // resizeSection emits sectionResized before it returns. The flag keeps that handler from taking
  // the change for one made by the user.
  FSyncing = true;
  FView->header()->resizeSection(AIndex, FHeader.Column(AIndex).Width());
  FSyncing = false;
}

void TVirtualStringTree::Resized() {
  if (OnResize) OnResize(this);
}

void TVirtualStringTree::ContextMenu(const QPoint& APos) {
  // For a scroll area Qt gives this position in viewport coordinates, so the viewport has to map
  // it; the view's own mapping would be off by the header's height.
  if (FPopupMenu != nullptr) FPopupMenu->Popup(FView->viewport()->mapToGlobal(APos));
}

}  // namespace duzudora
