/*
 * Builds small node trees and checks how objects, nodes and trees work together: a COsdable
 * records texts and drawing into its node, the node hangs in a COsdTree, and EmitFrame writes the
 * tree into CData, clears scripts and ages timed texts. An object starts in an inactive private
 * tree, records once it is attached to an active one, and starts over in a private tree when its
 * node is deleted. The helpers turn results into strings and compare the nodes' links and flags
 * after structural changes. The last tests let recorders, emitters and moves run against each
 * other on several threads.
 */
#include "main/lib/base/osd/osd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "main/lib/base/osd/osd_tokens.h"
#include "tests/main/lib/base/log_capture.h"

namespace zqlib {
namespace {

using testing_support::LogCapture;

// Compact text of a CData tree: {Key:value,...}; keyless elements show as
// ":value". Scripts show their length.
std::string Dump(const CData& node) {
  std::string out = "{";
  for (size_t i = 0; i < node.GetCount(); ++i) {
    if (i) out += ',';
    out += std::string(node.KeyText(i)) + ":";
    const CData::Value& v = node.GetElement(i).value;
    switch (v.GetType()) {
      case CData::kString:
        out += '"' + v.GetString() + '"';
        break;
      case CData::kInt:
        out += "i" + std::to_string(v.GetInt());
        break;
      case CData::kInt64:
        out += "l" + std::to_string(v.GetInt64());
        break;
      case CData::kBinData:
        out += "bin" + std::to_string(v.GetBinData()->Size());
        break;
      case CData::kNode:
        out += Dump(*v.GetNode());
        break;
      default:
        // A type without its own case prints its number, so it shows up in the comparison instead
        // of vanishing.
        out += "type" + std::to_string(v.GetType());
        break;
    }
  }
  return out + "}";
}

std::vector<std::string> ChildNames(const COsdNode* node) {
  std::vector<std::string> out;
  for (const COsdNode* c : node->children) out.push_back(c->name);
  return out;
}

std::string Texts(const COsdNode* node) {
  std::string s;
  // Reads the messages straight from the node, so it also shows what a node of an inactive tree
  // holds.
  node->messages.GetText(s);
  return s;
}

// Refused attachments throw a plain int, and -1 reports that nothing was thrown. Other exception
// types pass through to the test framework.
int ThrownInt(const std::function<void()>& f) {
  try {
    f();
  } catch (int e) {
    return e;
  }
  return -1;
}

// Every node of the tree has the tree's root as owner, its tree and its
// drawing flag, and its parent's child list holds it.
void ExpectConsistent(COsdTree& tree) {
  std::list<COsdNode*> all;
  tree.GetAllNodes(all);
  for (COsdNode* n : all) {
    // The tree is itself the root node, so the root's owner is the root; the cast gives both sides
    // the same pointer type.
    EXPECT_EQ(n->owner.load(), static_cast<COsdNode*>(&tree)) << n->name;
    EXPECT_EQ(n->tree.load(), &tree) << n->name;
    EXPECT_EQ(n->drawing.load(), tree.IsActive()) << n->name;
    // The root has no parent and therefore no sibling list to be found in.
    if (n->parent) {
      const auto& siblings = n->parent->children;
      EXPECT_NE(std::find(siblings.begin(), siblings.end(), n), siblings.end()) << n->name;
    }
  }
}

TEST(FindOsdChildByName, LengthThenBytes) {
  COsdTree tree;
  for (const char* name : {"ab", "a", "abc", "a"}) {
    // The nodes are linked by hand because GetOrCreateChild returns an existing child of that name
    // and could not produce the second "a".
    auto* n = new COsdNode;
    n->name = name;
    n->parent = &tree;
    tree.children.push_back(n);
  }
  const std::vector<COsdNode*> kids(tree.children.begin(), tree.children.end());
  // Two children are named "a", and the first in list order wins, so kids[1] is found and not
  // kids[3].
  EXPECT_EQ(FindOsdChildByName(&tree, "a"), kids[1]);
  EXPECT_EQ(FindOsdChildByName(&tree, "abc"), kids[2]);
  EXPECT_EQ(FindOsdChildByName(&tree, "abcd"), nullptr);
  EXPECT_EQ(FindOsdChildByName(&tree, "A"), nullptr);
  EXPECT_EQ(FindOsdChildByName(&tree, ""), nullptr);
  EXPECT_EQ(FindOsdChildByName(kids[0], "a"), nullptr);  // no children
  EXPECT_EQ(FindOsdChildByName(nullptr, "a"), nullptr);
}

TEST(COsdNode, PathsAndAllNodes) {
  COsdTree tree;
  // The two null entries must be gone afterwards: GetAllNodes replaces the contents of the list it
  // is given.
  std::list<COsdNode*> all{nullptr, nullptr};
  tree.GetAllNodes(all);
  EXPECT_EQ(all, (std::list<COsdNode*>{&tree}));

  COsdNode* x = COsdNode::GetOrCreateChild(&tree, "x");
  COsdNode* y = COsdNode::GetOrCreateChild(x, "y");
  COsdNode* z = COsdNode::GetOrCreateChild(&tree, "z");
  EXPECT_EQ(COsdNode::GetOrCreateChild(&tree, "x"), x);
  std::string path = "pre";
  // Each node on the way down from the root adds a slash and its name, behind whatever the string
  // already holds.
  x->AppendPath(path);
  EXPECT_EQ(path, "pre/root/x");
  path.clear();
  y->AppendPath(path);
  EXPECT_EQ(path, "/root/x/y");
  tree.GetAllNodes(all);
  // The order is depth first with parents before children; going level by level would put z before
  // y.
  EXPECT_EQ(all, (std::list<COsdNode*>{&tree, x, y, z}));
  ExpectConsistent(tree);
}

TEST(COsdable, NeverAttachedObjectIsInactive) {
  COsdable obj("cam");
  EXPECT_FALSE(obj.IsActive());
  obj.SetText("x", "a");
  obj.AddText(".", "b");
  obj.AddTimedText("x", "c");
  EXPECT_EQ(FindOsdChildByName(obj.Node(), "x"), nullptr);  // texts do not even create the child
  EXPECT_EQ(Texts(obj.Node()), "");

  // A layer request, unlike a text, creates the child even on an inactive object. The caller gets
  // the shared empty layer instead of null and can draw without a check, but the drawing is not
  // recorded in the node.
  IDrawScriptLayer* layer = obj.GetDrawScriptLayer("x");
  EXPECT_EQ(layer, &CEmptyDrawScriptLayer::Shared());
  COsdNode* x = FindOsdChildByName(obj.Node(), "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(obj.Node()->name, "cam");
  EXPECT_FALSE(x->drawing.load());
}

TEST(COsdable, GetChildDotAndRoot) {
  COsdTree tree;
  COsdable obj("cam");
  obj.Attach(&tree, "cam");
  // The dot stands for the object's own node, while "root" is an ordinary child name and does not
  // lead up to the tree's root.
  EXPECT_EQ(obj.GetChild("."), obj.Node());
  COsdNode* r = obj.GetChild("root");
  EXPECT_EQ(r->parent, obj.Node());
  EXPECT_EQ(r->name, "root");
  EXPECT_EQ(obj.GetChild("root"), r);
  EXPECT_THROW(obj.GetChild(nullptr), std::logic_error);
}

TEST(COsdable, AttachingStructure) {
  COsdTree tree;
  COsdable a("a"), b("b"), c("c");
  a.Attach(&tree, "a");
  b.Attach(&tree, "b");
  COsdNode* aNode = a.Node();
  ASSERT_TRUE(a.IsActive());
  a.SetText(".", "A");
  EXPECT_EQ(Texts(aNode), "A");
  EXPECT_EQ(ChildNames(&tree), (std::vector<std::string>{"a", "b"}));

  // The current parent and the holding tree change nothing but the name.
  a.SetParent(&tree);
  a.Attach(&tree, "renamed");
  EXPECT_EQ(a.Name(), "renamed");
  EXPECT_EQ(a.Node(), aNode);
  // Object name and node name differ from here on. Lookups go by the node's name, so the attach of
  // c as "a" below replaces this node although its object is now called "renamed".
  EXPECT_EQ(aNode->name, "a");
  EXPECT_EQ(ChildNames(&tree), (std::vector<std::string>{"a", "b"}));

  // A same-named child is replaced and the new node goes to the end.
  c.Attach(&tree, "a");
  EXPECT_EQ(ChildNames(&tree), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(tree.children.back(), c.Node());
  ExpectConsistent(tree);

  // Nested attach through an object.
  COsdable d("d");
  d.Attach(&b, "d");
  EXPECT_EQ(d.Node()->parent, b.Node());
  std::string path;
  d.Node()->AppendPath(path);
  EXPECT_EQ(path, "/root/b/d");
  ExpectConsistent(tree);
}

TEST(COsdable, UnnamedAttachMergesAndAliases) {
  COsdTree tree;
  COsdable p("p");
  p.Attach(&tree, "p");
  p.SetText("q", "old");
  COsdNode* q = p.GetChild("q");
  COsdNode* qInner = COsdNode::GetOrCreateChild(q, "keep");
  p.GetChild("r");

  // With an empty name, SetParent hangs no node of its own under the parent but merges its
  // children into the parent's node and makes the object an alias of it. Here q exists on both
  // sides, r only in the parent and s only in the incoming object.
  COsdable incoming("");
  COsdable qPart("q"), sPart("s"), deep("deep");
  qPart.Attach(&incoming, "q");
  sPart.Attach(&incoming, "s");
  deep.Attach(&qPart, "deep");
  // Its texts and drawing are off while it lives in the private tree.
  qPart.Node()->messages.AddText("new");
  qPart.Node()->layer.AddPoint({1, 2}, uint8_t{3});
  qPart.Node()->layer.SetClearOnNewFrame(false);

  incoming.SetParent(&p);
  EXPECT_EQ(incoming.Node(), p.Node());
  EXPECT_EQ(incoming.Name(), "p");
  EXPECT_EQ(ChildNames(p.Node()), (std::vector<std::string>{"q", "r", "s"}));
  EXPECT_EQ(p.GetChild("q"), q);  // the existing node stays, with the incoming content
  // The incoming texts replace those of the existing node; appending them would have given
  // "oldnew".
  EXPECT_EQ(Texts(q), "new");
  EXPECT_EQ(q->layer.Script().size(), 7u);
  EXPECT_FALSE(q->layer.ClearsOnNewFrame());
  EXPECT_EQ(ChildNames(q), (std::vector<std::string>{"keep", "deep"}));
  EXPECT_EQ(FindOsdChildByName(q, "keep"), qInner);
  EXPECT_EQ(sPart.Node()->parent, p.Node());
  ExpectConsistent(tree);

  // The alias writes into the parent's node; the merged-away object starts over.
  incoming.SetText(".", "via alias");
  EXPECT_EQ(Texts(p.Node()), "via alias");
  // qPart's own node was merged away and the object is not redirected to q, so the text written
  // next does not arrive in the tree.
  EXPECT_FALSE(qPart.IsActive());
  qPart.SetText(".", "lost");
  // The node of deep was moved under q as it is, so its object still reaches the live tree.
  EXPECT_TRUE(deep.IsActive());
  deep.SetText(".", "D");
  EXPECT_EQ(Texts(FindOsdChildByName(q, "deep")), "D");
}

TEST(COsdable, NullParents) {
  LogCapture log;
  COsdTree tree;
  COsdable obj("o");
  // The casts select the overload; without them a null pointer literal would be ambiguous.
  EXPECT_EQ(ThrownInt([&] { obj.SetParent(static_cast<COsdNode*>(nullptr)); }), 0);
  EXPECT_EQ(ThrownInt([&] { obj.SetParent(static_cast<COsdable*>(nullptr)); }), 0);
  EXPECT_EQ(ThrownInt([&] { obj.Attach(static_cast<COsdable*>(nullptr), "named"); }), 0);
  // The name is taken before the parent is checked, so an Attach that throws still renames the
  // object.
  EXPECT_EQ(obj.Name(), "named");
  EXPECT_TRUE(log.Lines().empty());
  // Of the null parents tried here, the tree overload is the one that also logs a warning before
  // it throws.
  EXPECT_EQ(ThrownInt([&] { obj.Attach(static_cast<COsdTree*>(nullptr), "t"); }), 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], testing_support::LogLine(1, "OSD Warning: parent_node == 0 !!!"));
  // Attaching to itself stops before anything.
  obj.Attach(&obj, "self");
  EXPECT_EQ(obj.Name(), "self");
  EXPECT_EQ(obj.Node()->parent, obj.Node()->owner.load());
}

TEST(COsdable, DestroyedNamedObjectLeavesItsNode) {
  COsdTree tree;
  COsdNode* node;
  {
    COsdable obj("o");
    obj.Attach(&tree, "o");
    obj.SetText("sub", "kept");
    // The tree owns the attached node, so this pointer stays valid after obj is destroyed at the
    // end of the block.
    node = obj.Node();
  }
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children.front(), node);
  EXPECT_EQ(Texts(FindOsdChildByName(node, "sub")), "kept");
}

TEST(COsdTree, SetActiveAndSerials) {
  COsdTree tree;
  COsdable obj("o");
  obj.Attach(&tree, "o");
  obj.GetDrawScriptLayer("x")->AddPoint({1, 1}, uint8_t{1});
  COsdNode* x = obj.GetChild("x");

  // Switching the tree off also turns off the drawing flag of its nodes, which ExpectConsistent
  // compares next.
  tree.SetActive(false);
  ExpectConsistent(tree);
  EXPECT_FALSE(obj.IsActive());
  EXPECT_EQ(tree.GetDrawScriptLayer(x), &CEmptyDrawScriptLayer::Shared());
  EXPECT_EQ(obj.GetDrawScriptLayer("x"), &CEmptyDrawScriptLayer::Shared());
  EXPECT_EQ(x->layer.Script().size(), 7u);
  // On an inactive tree this does nothing, so the seven bytes of the recorded point remain; the
  // same call empties the script once the tree is active again.
  tree.ResetLayers();
  EXPECT_EQ(x->layer.Script().size(), 7u);

  tree.SetActive(true);
  ExpectConsistent(tree);
  EXPECT_EQ(obj.GetDrawScriptLayer("x"), &x->layer);
  // The new width also reaches layers that exist already.
  tree.SetFrameSizeX(1280);
  EXPECT_EQ(x->layer.FrameSizeX(), 1280);
  tree.ResetLayers();
  EXPECT_TRUE(x->layer.Script().empty());

  // Serials: one process-wide count, each tree the next number.
  std::vector<int32_t> serials(8 * 50);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&serials, t] {
      for (int i = 0; i < 50; ++i) {
        COsdTree made;
        serials[static_cast<size_t>(t * 50 + i)] = made.Serial();
      }
    });
  }
  for (auto& th : threads) th.join();
  COsdTree after;
  std::set<int32_t> distinct(serials.begin(), serials.end());
  EXPECT_EQ(distinct.size(), serials.size());
  EXPECT_GT(*distinct.begin(), tree.Serial());
  // 400 distinct numbers spanning 399 leave no gap. This holds only while no other tree is made
  // during the threads' run.
  EXPECT_EQ(*distinct.rbegin() - *distinct.begin(), 399);
  EXPECT_EQ(after.Serial(), *distinct.rbegin() + 1);
}

TEST(COsdTree, TreeTextOperations) {
  COsdTree tree;
  COsdNode* n = COsdNode::GetOrCreateChild(&tree, "n");
  tree.AddText(n, "a");
  tree.AddTimedText(n, "t");
  EXPECT_EQ(Texts(n), "at");
  // SetText replaces the plain texts alone, so "a" becomes "b" and the timed "t" stays behind it.
  tree.SetText(n, "b");
  EXPECT_EQ(Texts(n), "bt");
  tree.ClearTexts(n);
  EXPECT_EQ(Texts(n), "t");
  // Clear deletes the child nodes, so n must not be used after this call.
  tree.Clear();
  EXPECT_TRUE(tree.children.empty());
}

// ---- frame output

CFrameTimes Frame(int64_t ms) { return CFrameTimes{ms, ms, ms}; }

TEST(COsdTree, FrameOutputGolden) {
  COsdTree tree;
  COsdable a("a"), empty("empty"), c("c"), d("d");
  a.Attach(&tree, "a");
  empty.Attach(&tree, "empty");
  c.Attach(&tree, "c");
  d.Attach(&c, "d");
  a.SetText(".", "hi");
  a.GetDrawScriptLayer(".")->AddPoint({10, 20}, uint8_t{5});
  a.AddTimedText("b", "t");
  // Nodes with neither content nor children are left out of the output, which is why "bare" and
  // "empty" do not appear. The node c is written because it has a child, but its list is empty
  // because d has nothing to show.
  a.GetChild("bare");
  tree.SetText(&tree, "R");

  CData out;
  out.AddInt(TokenId("AbandonedObjects"), 7);
  // Three different times show which one reaches Timestamp: the middle one, 1000, added to the
  // 11644473600000 that a frame at time 0 gives.
  tree.EmitFrame(out, CFrameTimes{5, 1000, 9});
  EXPECT_EQ(Dump(out), "{" + std::string(TokenTable::Text(1)) +
                           ":i7,FrameInfo:{Osd:{D:{Str:\"R\"},Name:\"root\",Cdn:{"
                           ":{D:{Str:\"hi\",Buf:bin7,Dx:i640},Name:\"a\",Cdn:{:{D:{Str:\"t\"},Name:\"b\"}}},"
                           ":{Name:\"c\",Cdn:{}}}},"
                           "Timestamp:l11644473601000}}");

  // A second frame replaces "FrameInfo" in place; the script was cleared.
  out.AddInt(TokenId("AccessCode"), 8);
  tree.EmitFrame(out, CFrameTimes{0, 0, 0});
  EXPECT_EQ(out.GetElement(1).key, osd_tokens::kFrameInfo);
  EXPECT_EQ(Dump(out.GetNode(osd_tokens::kFrameInfo)),
            "{Osd:{D:{Str:\"R\"},Name:\"root\",Cdn:{"
            ":{D:{Str:\"hi\"},Name:\"a\",Cdn:{:{D:{Str:\"t\"},Name:\"b\"}}},"
            ":{Name:\"c\",Cdn:{}}}},"
            "Timestamp:l11644473600000}");
  EXPECT_EQ(out.GetCount(), 3u);

  COsdTree lone;
  // The root is written even when it has nothing to show, with neither a D nor a Cdn element.
  EXPECT_EQ(Dump(lone.EmitFrame(Frame(0))), "{FrameInfo:{Osd:{Name:\"root\"},Timestamp:l11644473600000}}");
}

TEST(COsdTree, InactiveTreeWritesOnlyToCData) {
  COsdTree tree;
  COsdNode* n = COsdNode::GetOrCreateChild(&tree, "n");
  n->layer.AddPoint({1, 2}, uint8_t{3});
  tree.AddTimedText(n, "t");
  tree.SetActive(false);

  CData out;
  out.AddInt(TokenId("AbandonedObjects"), 1);
  // None of the next four calls may touch the output or the tree while it is inactive. The timed
  // text stays although 100000 ms is far beyond its age limit, and the script is not cleared.
  tree.ToFrameInfo(out, Frame(0));
  tree.EmitFrame(out, Frame(100000));
  tree.OnNewFrame(Frame(100000));
  EXPECT_EQ(out.GetCount(), 1u);
  EXPECT_EQ(tree.EmitFrame(Frame(100000)).GetCount(), 0u);
  EXPECT_EQ(n->layer.Script().size(), 7u);
  EXPECT_EQ(Texts(n), "t");

  // ToCData ignores the active flag, so it still shows the content that the frame calls left
  // alone.
  tree.ToCData(out);
  EXPECT_EQ(Dump(out.GetNode(osd_tokens::kOsd)),
            "{Name:\"root\",Cdn:{:{D:{Str:\"t\",Buf:bin7,Dx:i640},Name:\"n\"}}}");
}

TEST(COsdTree, FrameAdvance) {
  COsdTree tree;
  COsdNode* clears = COsdNode::GetOrCreateChild(&tree, "clears");
  COsdNode* keeps = COsdNode::GetOrCreateChild(&tree, "keeps");
  COsdNode* off = COsdNode::GetOrCreateChild(&tree, "off");
  keeps->layer.SetClearOnNewFrame(false);

  // OnNewFrame sets the time that later timed texts are stamped with: "old" gets 1000 and "new"
  // gets 5000. With the default time-out of 10000 ms they go at 11000 and 15000.
  tree.OnNewFrame(Frame(1000));
  tree.AddTimedText(clears, "old");
  tree.OnNewFrame(Frame(5000));
  tree.AddTimedText(clears, "new");
  for (COsdNode* n : {clears, keeps, off}) n->layer.AddPoint({1, 2}, uint8_t{3});
  off->drawing = false;  // drawing off: the own script is still written and kept

  CData out = tree.EmitFrame(Frame(10999));
  // The script is cleared after it was written, and only where both the clear flag and drawing are
  // on: "keeps" fails the first condition, "off" the second.
  EXPECT_TRUE(clears->layer.Script().empty());
  EXPECT_EQ(keeps->layer.Script().size(), 7u);
  EXPECT_EQ(off->layer.Script().size(), 7u);
  EXPECT_EQ(Dump(out.GetNode(osd_tokens::kFrameInfo).GetNode(osd_tokens::kOsd).GetNode(osd_tokens::kCdn)),
            "{:{D:{Str:\"oldnew\",Buf:bin7,Dx:i640},Name:\"clears\"},"
            ":{D:{Buf:bin7,Dx:i640},Name:\"keeps\"},"
            ":{D:{Buf:bin7,Dx:i640},Name:\"off\"}}");
  EXPECT_EQ(Texts(clears), "oldnew");
  tree.EmitFrame(Frame(11000));
  EXPECT_EQ(Texts(clears), "new");
  tree.EmitFrame(Frame(15000));
  EXPECT_EQ(Texts(clears), "");
}

// ---- deleted nodes, cycles, assignment

// An object whose node went away behaves as a new object of its name and can
// be attached again.
void ExpectStartsOver(COsdable& obj, COsdTree& tree, const std::string& name) {
  EXPECT_FALSE(obj.IsActive());
  obj.SetText(".", "ignored");
  obj.AddTimedText("x", "ignored");
  EXPECT_EQ(obj.GetDrawScriptLayer("x"), &CEmptyDrawScriptLayer::Shared());
  // After a deletion Node() is null until a call needs the node; the layer request above has
  // already made a new private one.
  ASSERT_NE(obj.Node(), nullptr);
  EXPECT_EQ(Texts(obj.Node()), "");
  EXPECT_EQ(obj.Node()->name, obj.Name());
  obj.Attach(&tree, name);
  EXPECT_TRUE(obj.IsActive());
  obj.SetText(".", "back");
  EXPECT_EQ(Texts(FindOsdChildByName(&tree, name)), "back");
}

TEST(COsdable, UsableAfterItsNodeIsDeleted) {
  struct Row {
    const char* what;
    std::function<void(COsdTree&, COsdable&)> removeNode;
  };
  const Row rows[] = {
      {"replaced by a same-named node",
       [](COsdTree& tree, COsdable&) {
         COsdable other("v");
         other.Attach(&tree, "v");
       }},
      {"tree cleared", [](COsdTree& tree, COsdable&) { tree.Clear(); }},
      {"freed with another object's private tree",
       [](COsdTree&, COsdable& victim) {
         // SetParent moves the victim's node into the private tree of host, so destroying host
         // frees that node while the victim object lives on.
         auto host = std::make_unique<COsdable>("host");
         victim.SetParent(host.get());
         host.reset();
       }},
      {"freed with a tree",
       [](COsdTree&, COsdable& victim) {
         auto other = std::make_unique<COsdTree>();
         victim.Attach(other.get(), "v");
         other.reset();
       }},
      {"parent replaced",
       [](COsdTree& tree, COsdable& victim) {
         // The victim's node is lost indirectly here: replacing "h" deletes the old node together
         // with everything below it.
         COsdable holder("h");
         holder.Attach(&tree, "h");
         victim.Attach(&holder, "v");
         COsdable other("h");
         other.Attach(&tree, "h");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    COsdTree tree;
    COsdable victim("v");
    victim.Attach(&tree, "v");
    victim.SetText(".", "before");
    row.removeNode(tree, victim);
    ExpectStartsOver(victim, tree, "again");
    ExpectConsistent(tree);
  }
}

TEST(COsdable, AliasOfADeletedNodeStartsOver) {
  COsdTree tree;
  COsdable named("p");
  named.Attach(&tree, "p");
  COsdable alias("");
  // Both objects now refer to one node, so its deletion has to detach both of them.
  alias.SetParent(&named);
  ASSERT_EQ(alias.Node(), named.Node());
  tree.Clear();
  EXPECT_EQ(named.Node(), nullptr);
  EXPECT_EQ(named.GetChild(".")->parent, named.GetChild(".")->owner.load());  // back in its private tree
  // The objects share nothing any more. Attaching alias must not activate named, because the next
  // call begins by expecting named to be inactive.
  ExpectStartsOver(alias, tree, "alias");
  ExpectStartsOver(named, tree, "p");
}

TEST(COsdable, AttachUnderOwnSubtreeIsRefused) {
  COsdTree tree;
  COsdable a("a"), b("b"), c("c");
  a.Attach(&tree, "a");
  b.Attach(&a, "b");
  c.Attach(&b, "c");
  COsdable unnamed("");
  unnamed.SetParent(&a);  // an alias of a's node

  // A node placed under its own descendant would form a cycle cut off from the root. The move is
  // refused with the same int 0 as a null parent, before anything changes.
  EXPECT_EQ(ThrownInt([&] { a.SetParent(&c); }), 0);
  EXPECT_EQ(ThrownInt([&] { a.SetParent(&b); }), 0);
  // The node as its own parent throws, whereas attaching an object to itself through a COsdable
  // pointer returns quietly.
  EXPECT_EQ(ThrownInt([&] { a.SetParent(a.Node()); }), 0);
  // The alias took the name "a" with a's node.
  EXPECT_EQ(ThrownInt([&] { unnamed.SetParent(&b); }), 0);
  EXPECT_EQ(ThrownInt([&] { unnamed.SetParent(&c); }), 0);
  // An unnamed object would merge its children under one of them.
  COsdable u(""), x("x");
  x.Attach(&u, "x");
  EXPECT_EQ(ThrownInt([&] { u.SetParent(&x); }), 0);
  EXPECT_EQ(x.Node()->parent, u.Node());

  EXPECT_EQ(ChildNames(&tree), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ChildNames(a.Node()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(ChildNames(b.Node()), (std::vector<std::string>{"c"}));
  EXPECT_EQ(c.Node()->parent, b.Node());
  ExpectConsistent(tree);
  // Still usable.
  a.SetText(".", "ok");
  EXPECT_EQ(Texts(a.Node()), "ok");
}

TEST(COsdable, TreeRootNeverMoves) {
  COsdTree tree, other;
  COsdable alias("");
  // An unnamed object attached directly to a tree becomes an alias of the root, which is the tree
  // object itself. Moving it would put one tree inside another, so the next attach is refused.
  alias.Attach(&tree, "");
  ASSERT_EQ(alias.Node(), static_cast<COsdNode*>(&tree));
  EXPECT_EQ(ThrownInt([&] { alias.Attach(&other, "x"); }), 0);
  EXPECT_TRUE(other.children.empty());
  EXPECT_EQ(tree.parent, nullptr);
}

TEST(COsdNode, MergeDeletesTheMergedSourceNodeNotTheMovedOne) {
  // A source holding one name twice: the first child moves over, the second
  // merges into it, and only the second may be freed.
  COsdTree dst, src;
  COsdNode* first = COsdNode::GetOrCreateChild(&src, "a");
  COsdNode::GetOrCreateChild(first, "x");
  auto* second = new COsdNode;
  second->name = "a";
  second->parent = &src;
  src.children.push_back(second);
  // Only name and parent were set by hand; Propagate brings owner, tree and drawing flag in line
  // with src before the node is used further.
  src.Propagate();
  COsdNode::GetOrCreateChild(second, "y");
  src.AddText(second, "second");

  dst.MergeFrom(&src);
  EXPECT_TRUE(src.children.empty());
  ASSERT_EQ(ChildNames(&dst), (std::vector<std::string>{"a"}));
  EXPECT_EQ(dst.children.front(), first);
  // The later node's text wins over the empty one of the first, while the children of both are
  // kept.
  EXPECT_EQ(Texts(first), "second");
  EXPECT_EQ(ChildNames(first), (std::vector<std::string>{"x", "y"}));
  ExpectConsistent(dst);
}

TEST(COsdNode, AssignCopiesDeepAndSurvivesSelfAndDescendants) {
  COsdTree tree;
  COsdNode* a = COsdNode::GetOrCreateChild(&tree, "a");
  COsdNode* b = COsdNode::GetOrCreateChild(a, "b");
  COsdNode* c = COsdNode::GetOrCreateChild(b, "c");
  tree.AddText(a, "A");
  tree.AddText(b, "B");
  tree.AddText(c, "C");
  b->layer.AddPoint({1, 2}, uint8_t{3});

  // Assigning a node to itself must not clear it first, so b has to remain the very same child.
  a->Assign(*a);
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"b"}));
  EXPECT_EQ(a->children.front(), b);
  EXPECT_EQ(Texts(b), "B");

  // The source is part of what gets replaced, so its content must be secured before a's old
  // children go. Afterwards b is no longer in the tree, and the test reaches the result through a.
  a->Assign(*b);  // b lies below a
  EXPECT_EQ(a->name, "b");
  EXPECT_EQ(Texts(a), "B");
  EXPECT_EQ(a->layer.Script().size(), 7u);
  ASSERT_EQ(ChildNames(a), (std::vector<std::string>{"c"}));
  EXPECT_EQ(Texts(a->children.front()), "C");
  ExpectConsistent(tree);

  // From an ancestor: the copy holds the ancestor's subtree as it was.
  COsdNode* inner = a->children.front();
  // The source contains the target here. The copy has to be complete before inner changes,
  // otherwise it would contain itself; the copied "c" therefore has no children.
  inner->Assign(*a);
  EXPECT_EQ(inner->name, "b");
  EXPECT_EQ(Texts(inner), "B");
  ASSERT_EQ(ChildNames(inner), (std::vector<std::string>{"c"}));
  EXPECT_EQ(Texts(inner->children.front()), "C");
  EXPECT_TRUE(inner->children.front()->children.empty());
  ExpectConsistent(tree);

  COsdNode* d = COsdNode::GetOrCreateChild(&tree, "d");
  // Assign copies the name as well and does not look at siblings, so the tree now has two children
  // called "b".
  d->Assign(*a);
  EXPECT_EQ(d->name, "b");
  ASSERT_EQ(ChildNames(d), (std::vector<std::string>{"b"}));
  EXPECT_NE(d->children.front(), a->children.front());
  EXPECT_EQ(Texts(d->children.front()), "B");
  EXPECT_EQ(ChildNames(d->children.front()), (std::vector<std::string>{"c"}));
  ExpectConsistent(tree);
}

TEST(COsdTree, CopyUsesItsOwnLock) {
  COsdTree copy;
  {
    COsdTree source;
    COsdable obj("o");
    obj.Attach(&source, "o");
    obj.SetText("x", "text");
    obj.GetDrawScriptLayer("x")->AddPoint({1, 2}, uint8_t{3});
    // The source is destroyed at the end of this block. The nodes of the copy must point to the
    // copy and use its lock, which the attach and the text further down depend on.
    copy = source;
    // Through the reference the tree is assigned to itself, which must leave the copied content
    // intact.
    const COsdTree& same = copy;
    copy = same;
  }
  ExpectConsistent(copy);
  COsdNode* o = FindOsdChildByName(&copy, "o");
  ASSERT_NE(o, nullptr);
  COsdNode* x = FindOsdChildByName(o, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Texts(x), "text");
  EXPECT_EQ(Dump(copy.EmitFrame(Frame(0)).GetNode(osd_tokens::kFrameInfo).GetNode(osd_tokens::kOsd)),
            "{Name:\"root\",Cdn:{:{Name:\"o\",Cdn:{:{D:{Str:\"text\",Buf:bin7,Dx:i640},Name:\"x\"}}}}}");
  COsdable later("later");
  later.Attach(&copy, "later");
  later.SetText(".", "fine");
  EXPECT_EQ(Texts(later.Node()), "fine");
}

TEST(COsdable, ThreadsRecordEmitAndReparent) {
  COsdTree tree;
  COsdable hostA("hostA"), hostB("hostB");
  hostA.Attach(&tree, "hostA");
  hostB.Attach(&tree, "hostB");
  std::vector<std::unique_ptr<COsdable>> objects;
  for (int i = 0; i < 4; ++i) {
    objects.push_back(std::make_unique<COsdable>("obj" + std::to_string(i)));
    objects.back()->Attach(&hostA, "obj" + std::to_string(i));
  }
  COsdable mover("mover");
  mover.Attach(&hostA, "mover");

  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      COsdable& obj = *objects[static_cast<size_t>(i)];
      for (int k = 0; k < 400; ++k) {
        obj.SetText(".", "t");
        obj.AddTimedText("sub", "timed");
        // The layer pointer is still used after the getter returns, so the lock covers both steps;
        // otherwise the emitter could work on the layer in between. The object's own calls must
        // work while the same thread holds it.
        obj.Lock();
        obj.GetDrawScriptLayer("sub")->AddPoint({k, i}, uint8_t{1});
        obj.Unlock();
        // All four recorders write to this one object while another thread moves it.
        mover.AddText("m", "x");
        if (k % 50 == 0) obj.ClearTexts(".");
      }
    });
  }
  threads.emplace_back([&] {
    int64_t t = 0;
    while (!stop.load()) {
      CData out = tree.EmitFrame(Frame(t += 40));
      if (out.GetCount() == 1) frames.fetch_add(1);
    }
  });
  threads.emplace_back([&] {
    for (int k = 0; k < 200; ++k) {
      // The mover starts under hostA and k = 0 sends it to hostB, so each of the 200 calls is a
      // real move.
      mover.SetParent(k % 2 ? &hostA : &hostB);
      objects[static_cast<size_t>(k % 4)]->Attach(k % 3 ? &hostB : &hostA, "obj" + std::to_string(k % 4));
    }
  });
  // Recorders and mover, which is the last thread, finish first and the emitter at index 4 is
  // stopped after them, so it can emit frames during all of their work.
  for (size_t i = 0; i < 4; ++i) threads[i].join();
  threads.back().join();
  stop.store(true);
  threads[4].join();
  EXPECT_GT(frames.load(), 0);
  ExpectConsistent(tree);
}

TEST(COsdable, ASubtreeMovingBetweenTreesStaysUsable) {
  // While a node changes trees, objects below it keep writing and adding
  // children, and both trees emit frames: the move must hold off all of them.
  COsdTree t1, t2;
  COsdable x("x"), xc("xc");
  x.Attach(&t1, "x");
  xc.Attach(&x, "xc");
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    // The names run from k0 to k15, so the first sixteen rounds create the sixteen children
    // counted at the end. The main thread waits for them before it starts moving.
    for (int k = 0; !stop.load(); ++k, ++writes) {
      xc.AddText(("k" + std::to_string(k % 16)).c_str(), "t");
      xc.SetText(".", "own");
      xc.Lock();
      xc.GetDrawScriptLayer("k0")->AddPoint({k, 1}, uint8_t{1});
      xc.Unlock();
    }
  });
  std::thread emitter([&] {
    for (int64_t t = 0; !stop.load(); t += 40) {
      t1.EmitFrame(Frame(t));
      t2.EmitFrame(Frame(t));
    }
  });
  while (writes.load() < 16) std::this_thread::yield();
  // k = 0 names the tree x is already in and changes nothing; k = 299 is odd, so x ends up in t2.
  for (int k = 0; k < 300; ++k) x.Attach(k % 2 ? &t2 : &t1, "x");
  stop.store(true);
  writer.join();
  emitter.join();
  EXPECT_EQ(ChildNames(&t2), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(t1.children.empty());
  EXPECT_EQ(xc.Node()->parent, x.Node());
  EXPECT_EQ(ChildNames(xc.Node()).size(), 16u);
  ExpectConsistent(t1);
  ExpectConsistent(t2);
}

TEST(COsdable, MovesCrossingBetweenTwoTreesEnd) {
  COsdTree t1, t2;
  COsdable x("x"), xc("xc"), y("y"), yc("yc");
  x.Attach(&t1, "x");
  xc.Attach(&x, "xc");
  y.Attach(&t2, "y");
  yc.Attach(&y, "yc");

  // A move that never ends cannot fail the test from inside: the watchdog
  // ends the process instead.
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    // 600 waits of 100 ms make the 60 s; checking done in between lets a finished run end early.
    for (int i = 0; i < 600 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done.load()) {
      std::fprintf(stderr, "moves crossing between two trees did not end within 60 s\n");
      // _Exit ends the process without running destructors or exit handlers, which could
      // themselves wait for the stuck threads.
      std::_Exit(1);
    }
  });
  // Each thread moves its object under the other's child and back home, so
  // every round crosses the other thread's move.
  std::atomic<int> moved{0};
  const auto cross = [&](COsdable& self, COsdTree& home, const char* name, COsdable& there) {
    for (int k = 0; k < 2000; ++k) {
      // The move may be refused: if y already hangs under xc, then yc lies below x and the result
      // would be a cycle. Only calls that throw nothing count as moved.
      if (ThrownInt([&] { self.SetParent(&there); }) == -1) moved.fetch_add(1);
      // Brings the object back to its home tree, or changes nothing if the move was refused, so
      // each round starts and ends in the same place.
      self.Attach(&home, name);
    }
  };
  // The two threads need the same two trees in opposite order. Moves that simply locked their own
  // tree first and then the other could wait for each other forever.
  std::thread a([&] { cross(x, t1, "x", yc); });
  std::thread b([&] { cross(y, t2, "y", xc); });
  a.join();
  b.join();
  done.store(true);
  watchdog.join();

  EXPECT_GT(moved.load(), 0);
  EXPECT_EQ(ChildNames(&t1), (std::vector<std::string>{"x"}));
  EXPECT_EQ(ChildNames(&t2), (std::vector<std::string>{"y"}));
  EXPECT_EQ(xc.Node()->parent, x.Node());
  EXPECT_EQ(yc.Node()->parent, y.Node());
  ExpectConsistent(t1);
  ExpectConsistent(t2);
}

}  // namespace
}  // namespace zqlib
