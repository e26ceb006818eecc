/*
 * Runs the tree helpers against a real tree widget on a form: header clicks that sort, columns
 * that refit on resize, hint and header handlers, node lists and the spreading of check marks. The
 * fixture keeps the texts in its own row list, and a node carries only an index into it, so the
 * text follows its node through a sort. Tests that add rows first give the nodes room for that
 * index through the setup call. Clicks and check changes are made by direct calls, while the
 * border drag is played with mouse events sent to the header.
 */
#include "duzudora/app/virtual_tree_utils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

#include <string>
#include <vector>

#include "duzudora/platform/vcl/forms.h"

namespace duzudora {
namespace {

// Rows of texts, one string per column.
using Row = std::vector<std::string>;

class TreeUtils : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, because the form and tree members need the
  // widget application to exist already.
  static void SetUpTestSuite() { Application().EnsureWidgets(); }

  void SetUp() override {
    // Sort glyphs are on but hoHeaderClickAutoSort is left out, so sorting has to come from the
    // click handler that the setup binds.
    tree_.Header().SetOptions(
        {THeaderOption::hoVisible, THeaderOption::hoShowSortGlyphs, THeaderOption::hoColumnResize});
    tree_.Header().AddColumn("Status", 10, 70);
    tree_.Header().AddColumn("IP", 10, 100);
    tree_.Header().AddColumn("Port", 10, 60);
    // Looks up the row by the index in the node's data, so the text does not depend on where the
    // node stands. Both at() calls throw on an index outside the rows or columns.
    tree_.OnGetText = [this](TBaseVirtualTree*, PVirtualNode n, int32_t column, TVSTTextType,
                             std::string& text) {
      text = rows_.at(*tree_.GetNodeData<size_t>(n)).at(static_cast<size_t>(column));
    };
  }

  // Needs the node data size to be set beforehand, since it writes a size_t into each new node.
  // The row is stored first, so that the index is valid as soon as the node holds it.
  void AddRows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      rows_.push_back(r);
      *tree_.GetNodeData<size_t>(tree_.AddChild(nullptr)) = rows_.size() - 1;
    }
  }
  // Goes through the nodes in the tree's present order, so the result shows what a sort has done.
  std::vector<std::string> ColumnTexts(int32_t column) {
    std::vector<std::string> texts;
    for (PVirtualNode n : GetAllNodes(&tree_)) texts.push_back(tree_.Text(n, column));
    return texts;
  }
  void Click(int32_t column) { tree_.HeaderClicked({column, TMouseButton::mbLeft}); }

  // Declared before the tree, which is built on its client area. Members are destroyed in reverse,
  // so the tree goes first.
  TForm form_;
  TVirtualStringTree tree_{form_.Client()};
  std::vector<Row> rows_;
};

TEST_F(TreeUtils, HeaderClicksSortByDisplayedTextAscendingDescendingThenAnotherColumn) {
  SetupVirtualStringTree(&tree_, sizeof(size_t), 0);
  AddRows({{"b", "10.0.0.9", "554"}, {"a", "10.0.0.10", "5000"}, {"C", "10.0.0.2", "80"}});
  Click(1);
  EXPECT_EQ(ColumnTexts(1), (std::vector<std::string>{"10.0.0.10", "10.0.0.2", "10.0.0.9"}));
  Click(1);
  EXPECT_EQ(ColumnTexts(1), (std::vector<std::string>{"10.0.0.9", "10.0.0.2", "10.0.0.10"}));
  EXPECT_EQ(tree_.Header().SortDirection(), TSortDirection::sdDescending);
  // The descending order of column 1 does not carry over: a newly clicked column starts ascending.
  Click(2);
  EXPECT_EQ(ColumnTexts(2), (std::vector<std::string>{"5000", "554", "80"})) << "text order: 554 after 5000";
  EXPECT_EQ(tree_.Header().SortDirection(), TSortDirection::sdAscending);
  EXPECT_TRUE(tree_.Header().Column(1).Options.Contains(TVTColumnOption::coParentColor));
  Click(0);
  // Plain byte order would put "C" first, since capitals come before small letters there.
  EXPECT_EQ(ColumnTexts(0), (std::vector<std::string>{"a", "b", "C"})) << "letter case is ignored";
  Click(7);  // not a column
  EXPECT_EQ(tree_.Header().SortColumn(), 0);
}

TEST_F(TreeUtils, HandlersAreBoundOnlyWhereUnsetAndOnlyForSortableTrees) {
  int ownHints = 0;
  // Set before the setup call, which must keep it rather than bind its own hint handler.
  tree_.OnGetHint = [&](TBaseVirtualTree*, PVirtualNode, int32_t, TVTTooltipLineBreakStyle&,
                        std::string& hint) {
    ++ownHints;
    hint = "own";
  };
  SetupVirtualStringTree(&tree_, sizeof(size_t), VST_SETUP_AUTOFIT_EVENTS);
  AddRows({{"x", "y", "z"}});
  tree_.ShowHint = true;
  tree_.HintMode = THintMode::hmTooltip;
  EXPECT_EQ(tree_.HintText(GetAllNodes(&tree_).front(), 1), "own");
  EXPECT_EQ(ownHints, 1);
  EXPECT_TRUE(tree_.OnHeaderClick) << "visible header with sort glyphs and columns";
  EXPECT_TRUE(tree_.OnResize);
  EXPECT_EQ(tree_.NodeDataSize(), static_cast<int32_t>(sizeof(size_t)));
  EXPECT_EQ(tree_.TextMargin, 2);

  TVirtualStringTree plain(form_.Client());
  // With neither columns nor the autofit flag, the click and resize handlers stay unset, while the
  // hint handler and tooltip mode do not depend on either.
  SetupVirtualStringTree(&plain, 8, 0);
  EXPECT_FALSE(plain.OnHeaderClick) << "no columns, no auto sort";
  EXPECT_FALSE(plain.OnResize);
  EXPECT_TRUE(plain.OnGetHint);
  EXPECT_EQ(plain.HintMode, THintMode::hmTooltip);
}

TEST_F(TreeUtils, HeaderThatSortsByItselfIsLeftAlone) {
  tree_.Header().SetOptions({THeaderOption::hoVisible, THeaderOption::hoHeaderClickAutoSort});
  // The handler is called directly, as if it had been bound. It must leave the sorting to a header
  // that does its own, or one click would be acted on twice.
  TZQVirtualTreeEvents::VSTHeaderClick(&tree_.Header(), {1, TMouseButton::mbLeft});
  EXPECT_EQ(tree_.Header().SortColumn(), NoColumn);
}

TEST_F(TreeUtils, ColumnsRefitOnResizeButNotWhileABorderIsDragged) {
  SetupVirtualStringTree(&tree_, sizeof(size_t), VST_SETUP_AUTOFIT_EVENTS);
  tree_.Header().AutoSizeIndex = 0;
  AddRows({{"Online", "192.168.100.200", "8000"}, {"Offline", "10.0.0.1", "80"}});
  // Qt holds back resize events until a widget is shown, so the form has to be visible for the
  // refit to run.
  form_.Show();
  tree_.Widget()->resize(900, 200);
  // The expected widths are measured rather than written as numbers, since they depend on the
  // font.
  const int32_t ip = tree_.GetMaxColumnWidth(1);
  const int32_t port = tree_.GetMaxColumnWidth(2);
  const int32_t status = tree_.GetMaxColumnWidth(0);
  EXPECT_EQ(tree_.Header().Column(1).Width(), ip);
  EXPECT_EQ(tree_.Header().Column(2).Width(), port);
  EXPECT_EQ(tree_.Header().Column(0).Width(), status) << "no wider than its widest text";

  // Leaves the auto-size column at most about 40 pixels, less than its text needs. The other two
  // keep their full width.
  tree_.Widget()->resize(ip + port + 40, 200);
  const int32_t rest = tree_.ClientWidth() - ip - port;
  // If the rest were wide enough for the text, the next check could not tell the two cases apart.
  ASSERT_LT(rest, status);
  EXPECT_EQ(tree_.Header().Column(0).Width(), std::max(rest, 10)) << "the remaining width";

  // The user presses on the header and drags a border.
  QWidget* viewport = tree_.Widget()->header()->viewport();
  const QPointF at(5, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &press);
  // A section resized between press and release counts as the user dragging its border.
  tree_.Widget()->header()->resizeSection(2, 200);
  EXPECT_TRUE(tree_.Header().States().Contains(THeaderState::hsColumnWidthTracking));
  tree_.Widget()->resize(880, 200);
  EXPECT_EQ(tree_.Header().Column(2).Width(), 200) << "no refit while dragging";
  QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &release);
  EXPECT_FALSE(tree_.Header().States().Contains(THeaderState::hsColumnWidthTracking));
  // The size has to differ from 880 for a resize event to come at all. With the button released,
  // the refit replaces the dragged 200.
  tree_.Widget()->resize(900, 200);
  EXPECT_EQ(tree_.Header().Column(2).Width(), port);
}

TEST_F(TreeUtils, NodeListsAndCheckPropagation) {
  EXPECT_TRUE(GetAllNodes(&tree_).empty());
  TNodeArray dest{nullptr};
  AppendNodes(dest, {});
  EXPECT_EQ(dest.size(), 1u);

  tree_.SetNodeDataSize(sizeof(size_t));
  tree_.OnChecked = &TZQVirtualTreeEvents::VSTChecked;
  tree_.OnChecking = &TZQVirtualTreeEvents::VSTChecking;
  // The tree is parent with children a and b, which have one child each, a1 and b1.
  PVirtualNode parent = AddNode(&tree_, nullptr, TVTNodeAttachMode::amAddChildLast);
  PVirtualNode a = AddNode(&tree_, parent, TVTNodeAttachMode::amAddChildLast);
  PVirtualNode a1 = AddNode(&tree_, a, TVTNodeAttachMode::amAddChildLast);
  PVirtualNode b = AddNode(&tree_, parent, TVTNodeAttachMode::amAddChildLast);
  PVirtualNode b1 = AddNode(&tree_, b, TVTNodeAttachMode::amAddChildLast);
  EXPECT_TRUE(parent->States.Contains(TVirtualNodeState::vsOnFreeNodeCallRequired));
  tree_.SetCheckState(b, TCheckState::csCheckedNormal);
  // b1 is unchecked itself but is missing because the search does not go below a node that fails
  // the test. a matches, so a1 is reached.
  EXPECT_EQ(GetChildNodesByCheckState(parent, TCheckState::csUncheckedNormal), (TNodeArray{a, a1}))
      << "b is checked: skipped with its subtree";

  // Switching the parent on greys the unchecked nodes below it, a and a1. b has its own check
  // mark, so it keeps it and b1 under it is not touched.
  tree_.CheckClick(parent, TCheckState::csCheckedNormal);
  EXPECT_EQ(a->CheckState, TCheckState::csMixedNormal);
  EXPECT_EQ(a1->CheckState, TCheckState::csMixedNormal);
  EXPECT_EQ(b1->CheckState, TCheckState::csUncheckedNormal);
  tree_.CheckClick(a, TCheckState::csUncheckedNormal);
  EXPECT_EQ(a->CheckState, TCheckState::csMixedNormal) << "a child of a parent that is on stays greyed";
  // Switching the parent off turns the greyed nodes back to unchecked, while b keeps the mark it
  // was given directly.
  tree_.CheckClick(parent, TCheckState::csUncheckedNormal);
  EXPECT_EQ(a->CheckState, TCheckState::csUncheckedNormal);
  EXPECT_EQ(a1->CheckState, TCheckState::csUncheckedNormal);
  EXPECT_EQ(b->CheckState, TCheckState::csCheckedNormal);
}

}  // namespace
}  // namespace duzudora
