/*
 * Drives a TVirtualStringTree through its own calls and checks the outcome both in the tree and in
 * the Qt model, header and selection behind its widget. Nodes carry one int; the text handler
 * turns it into two columns and the compare handler orders rows by those texts, so a test changes
 * a value and then looks at where the row went. Sorting is either asked for directly, started by a
 * header click, or left to the end of an update. A last test covers status bar panels and tool bar
 * actions on the same form.
 */
#include "duzudora/platform/vcl/virtual_trees.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/platform/vcl/com_ctrls.h"
#include "duzudora/platform/vcl/forms.h"

namespace duzudora {
namespace {

class VclTree : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, which matters because the form and the tree are
  // members and are constructed ahead of SetUp.
  static void SetUpTestSuite() { Application().EnsureWidgets(); }

  void SetUp() override {
    // Gives each node room for the int that Add writes and the handlers read; it has to come
    // before the first node is added.
    tree_.SetNodeDataSize(sizeof(int));
    tree_.Header().AddColumn("Name", 20, 50);
    tree_.Header().AddColumn("Value", 20, 50);
    // A value of 7 shows as "n7" in column 0 and "70" in column 1. The two columns can therefore
    // be told apart by their text alone.
    tree_.OnGetText = [](TBaseVirtualTree* t, PVirtualNode n, int32_t column, TVSTTextType,
                         std::string& text) {
      const int v = *t->GetNodeData<int>(n);
      text = column == 0 ? "n" + std::to_string(v) : std::to_string(v * 10);
    };
    // Compares texts by characters, not numbers: "n100" comes before "n2". Expected orders in the
    // tests below follow this rule.
    tree_.OnCompareNodes = [](TBaseVirtualTree* t, PVirtualNode a, PVirtualNode b, int32_t column,
                              int32_t& r) { r = t->Text(a, column).compare(t->Text(b, column)); };
  }

  PVirtualNode Add(int v) {
    // The value is written after AddChild has returned, so whatever the tree does during the call
    // still sees a zero. Tests that auto sort wrap their Adds in an update for this reason.
    PVirtualNode n = tree_.AddChild(nullptr);
    *tree_.GetNodeData<int>(n) = v;
    return n;
  }
  // Lists the names in the order of the walk, which also goes into child nodes. Asking for a text
  // initialises the node, as the OnFreeNode test shows, so do not call this where a node must stay
  // untouched.
  std::vector<std::string> Column0() {
    std::vector<std::string> texts;
    for (PVirtualNode n = tree_.GetFirstNoInit(); n != nullptr; n = tree_.GetNextNoInit(n))
      texts.push_back(tree_.Text(n, 0));
    return texts;
  }

  // Declared before the tree, which is built on its client area; members are destroyed in reverse,
  // so the tree goes before the form.
  TForm form_;
  TVirtualStringTree tree_{form_.Client()};
};

TEST_F(VclTree, NodesCarryZeroedDataAndTheModelShowsTheirTexts) {
  PVirtualNode a = tree_.AddChild(nullptr);
  EXPECT_EQ(*tree_.GetNodeData<int>(a), 0);
  *tree_.GetNodeData<int>(a) = 7;
  // A child of a, so the root count stays 1 while the total becomes 2, and the walk reaches it
  // right after its parent.
  PVirtualNode child = tree_.AddChild(a);
  *tree_.GetNodeData<int>(child) = 8;
  EXPECT_EQ(tree_.RootNodeCount(), 1u);
  EXPECT_EQ(tree_.TotalCount(), 2u);
  EXPECT_EQ(tree_.GetNextNoInit(a), child);
  EXPECT_EQ(tree_.GetNodeLevel(child), 1);

  QAbstractItemModel* model = tree_.Widget()->model();
  ASSERT_EQ(model->rowCount({}), 1);
  EXPECT_EQ(model->columnCount({}), 2);
  EXPECT_EQ(model->index(0, 1, {}).data().toString(), "70");
  // The inner index is the parent row, so this asks for the first child of a.
  EXPECT_EQ(model->index(0, 0, model->index(0, 0, {})).data().toString(), "n8");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Value");
}

TEST_F(VclTree, FreeNodeRunsForInitialisedOrFlaggedNodesOnly) {
  std::vector<int> freed;
  // Takes the value from the node's data, so that data must still be readable when the handler
  // runs.
  tree_.OnFreeNode = [&](TBaseVirtualTree* t, PVirtualNode n) { freed.push_back(*t->GetNodeData<int>(n)); };
  Add(1);  // never initialised
  // The flag alone is enough: this node is never asked for a text, yet it is reported.
  Add(2)->States.Include(TVirtualNodeState::vsOnFreeNodeCallRequired);
  PVirtualNode shown = Add(3);
  tree_.Text(shown, 0);  // asked for its text: initialised
  // Empties the tree while freed is still alive; the tree is a fixture member and outlives the
  // test body.
  tree_.Clear();
  EXPECT_EQ(freed, (std::vector<int>{2, 3}));
  EXPECT_EQ(tree_.RootNodeCount(), 0u);
}

TEST_F(VclTree, SortKeepsSelectionAndFocusOnTheirNodes) {
  // Two nodes are to be selected at once, which is what toMultiSelect is for.
  tree_.SetSelectionOptions({TVTSelectionOption::toMultiSelect, TVTSelectionOption::toFullRowSelect});
  PVirtualNode n3 = Add(3);
  Add(1);
  PVirtualNode n2 = Add(2);
  tree_.SetSelected(n3, true);
  tree_.SetSelected(n2, true);
  tree_.SetFocusedNode(n2);
  tree_.SortTree(0, TSortDirection::sdAscending);
  EXPECT_EQ(Column0(), (std::vector<std::string>{"n1", "n2", "n3"}));
  // Selected nodes are walked in row order, not in the order they were selected: n3 was selected
  // first, but n2 now stands above it.
  EXPECT_EQ(tree_.GetFirstSelected(), n2);
  EXPECT_EQ(tree_.GetNextSelected(n2), n3);
  EXPECT_EQ(tree_.FocusedNode(), n2);
  tree_.SortTree(0, TSortDirection::sdDescending);
  EXPECT_EQ(Column0(), (std::vector<std::string>{"n3", "n2", "n1"}));
  EXPECT_EQ(tree_.SelectedCount(), 2u);
}

TEST_F(VclTree, AutoSortRunsAtTheEndOfAnUpdate) {
  tree_.AutoOptions.Include(TVTAutoOption::toAutoSort);
  tree_.Header().SetSortColumn(0);
  std::vector<TVTUpdateState> states;
  tree_.OnUpdating = [&](TBaseVirtualTree*, TVTUpdateState s) { states.push_back(s); };
  tree_.BeginUpdate();
  // Added in falling order, so that the sort has something to change.
  Add(5);
  Add(4);
  EXPECT_EQ(Column0(), (std::vector<std::string>{"n5", "n4"})) << "no sort inside the update";
  tree_.EndUpdate();
  EXPECT_EQ(Column0(), (std::vector<std::string>{"n4", "n5"}));
  // One begin and one end for the whole block; the two Adds inside report nothing of their own.
  EXPECT_EQ(states, (std::vector<TVTUpdateState>{TVTUpdateState::usBegin, TVTUpdateState::usEnd}));
}

// Rows whose texts change move to where a full sort of the current texts
// puts them, one at a time or several in one update, for either column and
// direction.
TEST_F(VclTree, ChangedRowsOfAnAutoSortedListGoWhereTheirNewTextsSort) {
  tree_.AutoOptions.Include(TVTAutoOption::toAutoSort);
  tree_.Header().SetSortColumn(0);
  // Holds the nodes in the order they were added, so rows[i] keeps meaning the same node wherever
  // sorting puts it.
  std::vector<PVirtualNode> rows;
  tree_.BeginUpdate();  // each row's value is in place before the sort
  for (int v = 0; v < 20; ++v) rows.push_back(Add(v));
  tree_.EndUpdate();
  struct Step {
    int32_t column;
    TSortDirection direction;
    std::vector<std::pair<size_t, int>> changes;  // row, its new value
  };
  // Values carry over from step to step. At first 0 to 19 are in the tree: 100 puts "n100" between
  // "n10" and "n11", and 1000 then lands right after it. In the third step -1 goes to the very
  // top, because '-' sorts before the digits. In the fifth, 9 is free again since row 9 became -1.
  const Step steps[] = {
      {0, TSortDirection::sdAscending, {{3, 100}}},
      {0, TSortDirection::sdAscending, {{5, 1000}}},
      {0, TSortDirection::sdAscending, {{0, 50}, {7, 7000}, {9, -1}}},
      {1, TSortDirection::sdDescending, {{2, 33}}},
      {1, TSortDirection::sdDescending, {{2, 34}, {11, 9}}},
      {0, TSortDirection::sdDescending, {{19, 190}}},
  };
  for (const Step& step : steps) {
    tree_.Header().SetSortColumn(step.column);
    tree_.Header().SetSortDirection(step.direction);
    tree_.BeginUpdate();
    for (const auto& [row, value] : step.changes) {
      *tree_.GetNodeData<int>(rows[row]) = value;
      // The new value went straight into the node's memory, which the tree cannot notice, so the
      // row has to be reported as changed before the update ends.
      tree_.InvalidateNode(rows[row]);
    }
    tree_.EndUpdate();
    // Built from the values alone, without asking the tree. Pairs of strings sort by characters,
    // the same rule OnCompareNodes uses, and the name is carried along because Column0 returns
    // names even when column 1 sorts.
    std::vector<std::pair<std::string, std::string>> expected;  // sort text, name
    for (PVirtualNode n : rows) {
      const int v = *tree_.GetNodeData<int>(n);
      expected.emplace_back(step.column == 0 ? "n" + std::to_string(v) : std::to_string(v * 10),
                            "n" + std::to_string(v));
    }
    std::sort(expected.begin(), expected.end());
    if (step.direction == TSortDirection::sdDescending) std::reverse(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const auto& e : expected) names.push_back(e.second);
    EXPECT_EQ(Column0(), names) << "after changing row " << step.changes.front().first;
  }
}

// The tree renumbers rows lazily: after inserts at any place, deletes and
// the moves of an auto sort, the view's rows and the rows the tree selects
// are still those of the walk.
TEST_F(VclTree, InsertsDeletesAndMovesKeepTheViewsRowsInStep) {
  // Checks three views of the same rows against each other: the tree's walk, the model's texts and
  // the row Qt reports as selected. The ASSERTs leave only this lambda, so the steps after a
  // failed check still run.
  const auto checkRows = [&](const char* after) {
    SCOPED_TRACE(after);
    const std::vector<std::string> walk = Column0();
    QAbstractItemModel* model = tree_.Widget()->model();
    ASSERT_EQ(model->rowCount({}), static_cast<int>(walk.size()));
    int row = 0;
    for (PVirtualNode n = tree_.GetFirstNoInit(); n != nullptr; n = tree_.GetNextNoInit(n), ++row) {
      EXPECT_EQ(model->index(row, 0, {}).data().toString().toStdString(), walk[size_t(row)]);
      // Cleared first so that exactly one row is selected, and its number must be that of the
      // walk.
      tree_.ClearSelection();
      tree_.SetSelected(n, true);
      const QModelIndexList selected = tree_.Widget()->selectionModel()->selectedRows();
      ASSERT_EQ(selected.size(), 1);
      EXPECT_EQ(selected.front().row(), row);
    }
    tree_.ClearSelection();
  };
  std::vector<PVirtualNode> rows;
  for (int v = 0; v < 6; ++v) rows.push_back(Add(v));
  const auto insert = [&](PVirtualNode at, TVTNodeAttachMode mode, int v) {
    *tree_.GetNodeData<int>(tree_.InsertNode(at, mode)) = v;
  };
  insert(rows[2], TVTNodeAttachMode::amInsertBefore, 10);
  checkRows("an insert before");
  insert(rows[4], TVTNodeAttachMode::amInsertAfter, 11);
  // The null node stands for the root. A node nested elsewhere would make the walk longer than
  // rowCount({}), which counts top rows only.
  insert(nullptr, TVTNodeAttachMode::amAddChildFirst, 12);
  checkRows("inserts after and first");
  // From here on rows[1] and rows[5] point to deleted nodes; the loop further down uses rows 0, 3
  // and 4 only.
  tree_.DeleteNode(rows[1]);
  tree_.DeleteNode(rows[5]);
  checkRows("deletes");
  tree_.AutoOptions.Include(TVTAutoOption::toAutoSort);
  tree_.Header().SetSortColumn(1);
  checkRows("a full sort");
  // In column 1 these become "990", which sorts last, "-50", which sorts first, and "400", which
  // falls between "20" and "990".
  for (const auto& [row, value] : {std::pair{0, 99}, {3, -5}, {4, 40}}) {
    *tree_.GetNodeData<int>(rows[size_t(row)]) = value;
    tree_.InvalidateNode(rows[size_t(row)]);
    // An empty update is enough to move the row, since auto sort does its work when an update
    // ends.
    tree_.BeginUpdate();
    tree_.EndUpdate();
    checkRows("a row moved by its new value");
  }
}

TEST_F(VclTree, HeaderClickAutoSortTogglesByItselfAndThenCallsTheHandler) {
  tree_.Header().SetOptions(
      {THeaderOption::hoVisible, THeaderOption::hoShowSortGlyphs, THeaderOption::hoHeaderClickAutoSort});
  int handled = 0;
  // Only counts and sorts nothing, so the changes of order below are the tree's own doing.
  tree_.OnHeaderClick = [&](TVTHeader*, const TVTHeaderHitInfo&) { ++handled; };
  Add(2);
  Add(1);
  tree_.HeaderClicked({0, TMouseButton::mbLeft});
  EXPECT_EQ(Column0(), (std::vector<std::string>{"n1", "n2"}));
  // A second click on the same column turns the direction round; the first one sorted upwards.
  tree_.HeaderClicked({0, TMouseButton::mbLeft});
  EXPECT_EQ(tree_.Header().SortDirection(), TSortDirection::sdDescending);
  EXPECT_EQ(Column0(), (std::vector<std::string>{"n2", "n1"}));
  EXPECT_EQ(handled, 2);
  QHeaderView* header = tree_.Widget()->header();
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(VclTree, ColumnWidthsStayAboveTheMinimumAndReachTheHeader) {
  TVirtualTreeColumn& column = tree_.Header().Column(1);
  // Below the minimum of 20 given in SetUp, so the width is raised to it.
  column.SetWidth(5);
  EXPECT_EQ(column.Width(), 20);
  column.SetWidth(140);
  EXPECT_EQ(tree_.Widget()->header()->sectionSize(1), 140);
  // The other direction: a size set in Qt's header must come back as the column's width.
  tree_.Widget()->header()->resizeSection(1, 90);  // as the user drags
  EXPECT_EQ(column.Width(), 90);
}

TEST_F(VclTree, TooltipsOnlyInTooltipModeAndColoursFromThePaintHandler) {
  PVirtualNode n = Add(4);
  tree_.OnGetHint = [](TBaseVirtualTree* t, PVirtualNode node, int32_t column, TVTTooltipLineBreakStyle&,
                       std::string& hint) { hint = "hint " + t->Text(node, column); };
  tree_.OnPaintText = [](TBaseVirtualTree*, TCanvas& canvas, PVirtualNode, int32_t column, TVSTTextType) {
    // Column 0 leaves the colour alone, and the model then returns no foreground for it instead of
    // a default colour.
    if (column == 1) canvas.Font.Color = clGrayText;
  };
  QAbstractItemModel* model = tree_.Widget()->model();
  // The hint handler is already set, so it is the mode and ShowHint that hold the tooltip back.
  EXPECT_FALSE(model->index(0, 0, {}).data(Qt::ToolTipRole).isValid());
  tree_.HintMode = THintMode::hmTooltip;
  tree_.ShowHint = true;
  EXPECT_EQ(model->index(0, 0, {}).data(Qt::ToolTipRole).toString(), "hint n4");
  EXPECT_FALSE(model->index(0, 0, {}).data(Qt::ForegroundRole).isValid());
  EXPECT_EQ(model->index(0, 1, {}).data(Qt::ForegroundRole).value<QColor>(), ColorToQColor(clGrayText));
  EXPECT_EQ(tree_.TextColor(n, 1), clGrayText);
}

TEST_F(VclTree, CheckClickAsksOnCheckingFirst) {
  PVirtualNode n = Add(1);
  int checked = 0;
  tree_.OnChecked = [&](TBaseVirtualTree*, PVirtualNode) { ++checked; };
  // The handler gets the wanted state by reference and may replace it or refuse it. The first
  // click asks for checked and ends as mixed; the second is refused, so the state stays mixed and
  // OnChecked has run once.
  tree_.OnChecking = [](TBaseVirtualTree*, PVirtualNode, TCheckState& state, bool& allowed) {
    if (state == TCheckState::csCheckedNormal) state = TCheckState::csMixedNormal;
    if (state == TCheckState::csUncheckedNormal) allowed = false;
  };
  tree_.CheckClick(n, TCheckState::csCheckedNormal);
  EXPECT_EQ(tree_.CheckState(n), TCheckState::csMixedNormal);
  tree_.CheckClick(n, TCheckState::csUncheckedNormal);
  EXPECT_EQ(tree_.CheckState(n), TCheckState::csMixedNormal);
  EXPECT_EQ(checked, 1);
}

TEST_F(VclTree, StatusBarPanelsAndToolBarButtons) {
  TStatusBar bar(form_.Window());
  bar.AddPanel(120, " one");
  bar.AddPanel(120, " two");
  bar.BeginUpdate();
  bar.SetPanelText(1, " 2");
  bar.EndUpdate();
  EXPECT_EQ(bar.PanelCount(), 2);
  EXPECT_EQ(bar.PanelText(1), " 2");

  TToolBar toolbar(form_.Window());
  TAction action(form_.Window(), "Act");
  int runs = 0;
  action.OnExecute = [&](TObject*) { ++runs; };
  toolbar.AddButton(&action);
  action.SetEnabled(false);
  // While disabled, Execute returns false and leaves runs at 0.
  EXPECT_FALSE(action.Execute());
  action.SetEnabled(true);
  // Goes in through the QAction, as a click on the button would. The action must be enabled again
  // first, because Qt ignores trigger on a disabled one.
  action.Widget()->trigger();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(toolbar.Buttons().size(), 1u);
}

}  // namespace
}  // namespace duzudora
