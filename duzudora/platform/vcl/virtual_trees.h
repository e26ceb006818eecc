#pragma once
// The virtual string tree: a tree of nodes that carry a block of user data
// and no text of their own. Texts, colours, hints and the sort order come
// from the tree's events. Drawn by a QTreeView over a model of the nodes.
//
// Node data is NodeDataSize zeroed bytes; a user that keeps objects there
// constructs them after adding the node and destroys them in OnFreeNode,
// which the tree calls for a node that was initialised (shown or visited by
// an initialising walk) or that carries vsOnFreeNodeCallRequired.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/platform/vcl/menus.h"
#include "duzudora/platform/vcl/mouse_types.h"
#include "duzudora/platform/vcl/sets.h"

class QObject;
class QTreeView;
class QWidget;

namespace duzudora {

enum class TVirtualNodeState : uint8_t { vsInitialized, vsOnFreeNodeCallRequired, vsInitialUserData };
enum class TCheckState : uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed
};
enum class TVTNodeAttachMode : uint8_t {
  amNoWhere,
  amInsertBefore,
  amInsertAfter,
  amAddChildFirst,
  amAddChildLast
};
enum class TSortDirection : uint8_t { sdAscending, sdDescending };
enum class TVTUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usEndSynch, usEnd, usUpdate };
enum class THintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum class TVSTTextType : uint8_t { ttNormal, ttStatic };
enum class TVTTooltipLineBreakStyle : uint8_t { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };
enum class TSmartAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };

enum class THeaderOption : uint8_t {
  hoAutoResize,
  hoColumnResize,
  hoDblClickResize,
  hoDrag,
  hoShowSortGlyphs,
  hoVisible,
  hoHeaderClickAutoSort
};
enum class THeaderState : uint8_t { hsDragging, hsColumnWidthTracking, hsResizing };
enum class TVTColumnOption : uint8_t {
  coAllowClick,
  coDraggable,
  coEnabled,
  coParentColor,
  coResizable,
  coVisible
};
enum class TVTAutoOption : uint8_t {
  toAutoDropExpand,
  toAutoScrollOnExpand,
  toAutoSort,
  toAutoTristateTracking,
  toAutoDeleteMovedNodes
};
enum class TVTSelectionOption : uint8_t { toFullRowSelect, toMultiSelect, toRightClickSelect };

inline constexpr int32_t NoColumn = -1;

struct TVirtualNode {
  TVirtualNode* Parent = nullptr;
  std::vector<TVirtualNode*> Children;  // owned by the tree
  uint32_t Index = 0;                   // position among its siblings, kept lazily for the tree's own use
  TSet<TVirtualNodeState> States;
  TCheckState CheckState = TCheckState::csUncheckedNormal;
  std::vector<std::max_align_t> Data;
  // The tree's bookkeeping: where its measured texts and widths are kept
  // (none: not measured), and whether the texts may have changed since the
  // last measure and since the last sort.
  uint32_t WidthSlot = UINT32_MAX;
  std::string SortText;          // its text in SortTextColumn when last placed
  std::u16string SortTextUtf16;  // the same, for compares
  int32_t SortTextColumn = -1;
  bool WidthsStale = false;
  bool SortStale = false;
};
using PVirtualNode = TVirtualNode*;

class TVirtualStringTree;
using TBaseVirtualTree = TVirtualStringTree;
class TVTHeader;

class TVirtualTreeColumn {
 public:
  std::string Text;
  TSet<TVTColumnOption> Options{TVTColumnOption::coAllowClick, TVTColumnOption::coEnabled,
                                TVTColumnOption::coResizable, TVTColumnOption::coVisible};
  int32_t Width() const { return FWidth; }
  // Kept within MinWidth and MaxWidth.
  void SetWidth(int32_t AWidth);
  int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t AMinWidth);
  int32_t MaxWidth() const { return FMaxWidth; }
  int32_t Index() const { return FIndex; }

 private:
  friend class TVTHeader;
  friend class TVirtualStringTree;
  TVTHeader* FHeader = nullptr;
  int32_t FIndex = 0;
  int32_t FWidth = 50;
  int32_t FMinWidth = 10;
  int32_t FMaxWidth = 10000;
};

struct TVTHeaderHitInfo {
  int32_t Column = NoColumn;
  TMouseButton Button = TMouseButton::mbLeft;
};

class TVTHeader {
 public:
  explicit TVTHeader(TVirtualStringTree* ATree) : FTree(ATree) {}
  TVirtualStringTree* Treeview() const { return FTree; }

  TVirtualTreeColumn& AddColumn(const std::string& AText, int32_t AMinWidth, int32_t AWidth);
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }
  TVirtualTreeColumn& Column(int32_t AIndex) { return *FColumns.at(static_cast<size_t>(AIndex)); }
  bool IsValidColumn(int32_t AColumn) const { return AColumn >= 0 && AColumn < ColumnCount(); }

  TSet<THeaderOption> Options() const { return FOptions; }
  void SetOptions(TSet<THeaderOption> AOptions);
  // hsColumnWidthTracking while the user drags a column border.
  TSet<THeaderState> States() const { return FStates; }
  void SetStates(TSet<THeaderState> AStates) { FStates = AStates; }

  int32_t SortColumn() const { return FSortColumn; }
  void SetSortColumn(int32_t AColumn);
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection ADirection);
  int32_t AutoSizeIndex = NoColumn;
  int32_t Height = 17;

  // Each column of the range gets the width of its widest content.
  void AutoFitColumns(bool AAnimated, TSmartAutoFitType ASmartAutoFitType, int32_t ARangeStartCol,
                      int32_t ARangeEndCol);

 private:
  friend class TVirtualStringTree;
  TVirtualStringTree* FTree;
  std::vector<std::unique_ptr<TVirtualTreeColumn>> FColumns;
  TSet<THeaderOption> FOptions{THeaderOption::hoColumnResize, THeaderOption::hoDrag,
                               THeaderOption::hoShowSortGlyphs};
  TSet<THeaderState> FStates;
  int32_t FSortColumn = NoColumn;
  TSortDirection FSortDirection = TSortDirection::sdAscending;
};

class TVirtualStringTree : public TObject {
 public:
  explicit TVirtualStringTree(QWidget* AParent);
  ~TVirtualStringTree() override;
  QTreeView* Widget() const;

  TVTHeader& Header() { return FHeader; }

  // Only while the tree is empty.
  void SetNodeDataSize(int32_t ASize);
  int32_t NodeDataSize() const { return FNodeDataSize; }
  void* GetNodeData(PVirtualNode ANode) const;
  template <typename T>
  T* GetNodeData(PVirtualNode ANode) const {
    return static_cast<T*>(GetNodeData(ANode));
  }

  PVirtualNode RootNode() const { return FRoot.get(); }
  PVirtualNode AddChild(PVirtualNode AParent, void* AUserData = nullptr);
  // ANode: the parent for the child modes, the sibling for the insert modes
  // (nullptr: the root).
  PVirtualNode InsertNode(PVirtualNode ANode, TVTNodeAttachMode AMode, void* AUserData = nullptr);
  void DeleteNode(PVirtualNode ANode);
  void Clear();
  uint32_t RootNodeCount() const { return static_cast<uint32_t>(FRoot->Children.size()); }
  uint32_t ChildCount(PVirtualNode ANode) const;
  uint32_t TotalCount() const;

  // Tree order (parents before their children). The plain walks initialise
  // the nodes they pass; the NoInit walks do not.
  PVirtualNode GetFirst();
  PVirtualNode GetNext(PVirtualNode ANode);
  PVirtualNode GetFirstNoInit() const;
  PVirtualNode GetNextNoInit(PVirtualNode ANode) const;
  PVirtualNode GetFirstChild(PVirtualNode ANode) const;
  PVirtualNode GetNextSibling(PVirtualNode ANode) const;
  PVirtualNode GetFirstSelected() const;
  PVirtualNode GetNextSelected(PVirtualNode ANode) const;
  int32_t GetNodeLevel(PVirtualNode ANode) const;

  bool Selected(PVirtualNode ANode) const;
  void SetSelected(PVirtualNode ANode, bool ASelected);
  uint32_t SelectedCount() const;
  void ClearSelection();
  PVirtualNode FocusedNode() const;
  void SetFocusedNode(PVirtualNode ANode);

  // OnUpdating(usBegin) on the first, OnUpdating(usEnd) on the last; auto
  // sort (toAutoSort) runs at the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }

  void Sort(PVirtualNode ANode, int32_t AColumn, TSortDirection ADirection, bool ADoInit = true);
  void SortTree(int32_t AColumn, TSortDirection ADirection, bool ADoInit = true);
  void RepaintNode(PVirtualNode ANode);
  void InvalidateNode(PVirtualNode ANode);
  void InvalidateChildren(PVirtualNode ANode, bool ARecursive);

  // The node's text in the column, as OnGetText gives it.
  std::string Text(PVirtualNode ANode, int32_t AColumn);
  // The same text in UTF-16, for compares: during the tree's sorts a view
  // of the row's kept text, else of ABuffer.
  std::u16string_view TextUtf16(PVirtualNode ANode, int32_t AColumn, std::u16string& ABuffer);
  // The colour OnPaintText chose for the cell (clDefault: none).
  TColor TextColor(PVirtualNode ANode, int32_t AColumn);
  // The widest text of the column, with its margins. Texts are measured
  // once per row and again after the row is invalidated (InvalidateNode,
  // RepaintNode): a row whose texts change must be invalidated, as for its
  // repaint.
  int32_t GetMaxColumnWidth(int32_t AColumn, bool AUseSmartColumnWidth = false);
  int32_t ClientWidth() const;

  TCheckState CheckState(PVirtualNode ANode) const { return ANode->CheckState; }
  // Sets the state without events.
  void SetCheckState(PVirtualNode ANode, TCheckState AState);
  // As a click on the check box: OnChecking may change or refuse the new
  // state, then OnChecked.
  void CheckClick(PVirtualNode ANode, TCheckState ANewState);

  TSet<TVTAutoOption> AutoOptions;
  TSet<TVTSelectionOption> SelectionOptions() const { return FSelectionOptions; }
  void SetSelectionOptions(TSet<TVTSelectionOption> AOptions);
  THintMode HintMode = THintMode::hmDefault;
  bool ShowHint = false;
  int32_t TextMargin = 4;
  int32_t Margin = 4;
  int32_t Indent = 18;
  void SetPopupMenu(TPopupMenu* AMenu) { FPopupMenu = AMenu; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }

  std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, int32_t Column, TVSTTextType TextType,
                     std::string& CellText)>
      OnGetText;
  std::function<void(TBaseVirtualTree* Sender, TCanvas& TargetCanvas, PVirtualNode Node, int32_t Column,
                     TVSTTextType TextType)>
      OnPaintText;
  std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node)> OnFreeNode;
  std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node)> OnChange;
  std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node1, PVirtualNode Node2, int32_t Column,
                     int32_t& Result)>
      OnCompareNodes;
  std::function<void(TVTHeader* Sender, const TVTHeaderHitInfo& HitInfo)> OnHeaderClick;
  std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, int32_t Column,
                     TVTTooltipLineBreakStyle& LineBreakStyle, std::string& HintText)>
      OnGetHint;
  std::function<void(TObject* Sender)> OnResize;
  std::function<void(TBaseVirtualTree* Sender, TVTUpdateState State)> OnUpdating;
  std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node)> OnChecked;
  std::function<void(TBaseVirtualTree* Sender, PVirtualNode Node, TCheckState& NewState, bool& Allowed)>
      OnChecking;

  // What the widget does on a click of a column header.
  void HeaderClicked(const TVTHeaderHitInfo& AHitInfo);
  // The hint the tree shows for a cell (empty: none).
  std::string HintText(PVirtualNode ANode, int32_t AColumn);

 private:
  friend class TVTHeader;
  friend class TVirtualTreeColumn;
  friend class TVirtualTreeModel;
  friend class TVirtualTreeView;
  void InitNode(PVirtualNode ANode);
  void FreeNode(PVirtualNode ANode);
  static void Renumber(PVirtualNode AParent);
  uint32_t Position(PVirtualNode ANode) const;
  void SortChildren(PVirtualNode ANode, int32_t AColumn, TSortDirection ADirection, bool ARecursive);
  void Reorder(const std::function<void()>& AReorder);
  void AutoSortIfNeeded();
  void SyncHeader();
  void SyncColumnWidth(int32_t AIndex);
  void Resized();
  void ContextMenu(const class QPoint& APos);
  void MarkChanged(PVirtualNode ANode);
  void ForgetNode(PVirtualNode ANode);
  void MeasureStaleRows();
  bool SortFlatIncrementally(int32_t AColumn, TSortDirection ADirection);
  void KeepSortText(PVirtualNode ANode, int32_t AColumn);
  bool HasSortText(PVirtualNode ANode, int32_t AColumn) const;

  TVTHeader FHeader;
  std::unique_ptr<TVirtualNode> FRoot;
  int32_t FNodeDataSize = 0;
  int32_t FUpdateCount = 0;
  bool FSyncing = false;
  bool FHeaderPressed = false;
  TSet<TVTSelectionOption> FSelectionOptions;
  TPopupMenu* FPopupMenu = nullptr;
  class TVirtualTreeView* FView;
  class TVirtualTreeModel* FModel;
  QObject* FContext;  // owns the signal connections of this object

  // Column widths kept per row: how many rows have each width, per column.
  struct TWidthCache;
  std::unique_ptr<TWidthCache> FWidths;
  // Rows changed since the last sort of a flat tree by FSortedColumn and
  // FSortedDirection (FSorted false: the next sort sorts everything).
  std::vector<PVirtualNode> FSortStale;
  bool FSorted = false;
  int32_t FSortedColumn = NoColumn;
  TSortDirection FSortedDirection = TSortDirection::sdAscending;
  uint32_t FNestedCount = 0;  // nodes below the first level
  // While the tree's own sorts place the children of FSortTextsParent, Text
  // answers for the sort column from the rows' SortText: rows whose texts
  // did not change since they were placed, or every row once the sort has
  // fetched them all (FSortTextsFetched).
  PVirtualNode FSortTextsParent = nullptr;
  bool FSortTextsFetched = false;
  struct TSortTextScope {
    TSortTextScope(TVirtualStringTree& ATree, PVirtualNode AParent, bool AFetched)
        : Tree(ATree), Parent(ATree.FSortTextsParent), Fetched(ATree.FSortTextsFetched) {
      Tree.FSortTextsParent = AParent;
      Tree.FSortTextsFetched = AFetched;
    }
    ~TSortTextScope() {
      Tree.FSortTextsParent = Parent;
      Tree.FSortTextsFetched = Fetched;
    }
    TVirtualStringTree& Tree;
    PVirtualNode Parent;
    bool Fetched;
  };
  bool FClearing = false;
};

}  // namespace duzudora
