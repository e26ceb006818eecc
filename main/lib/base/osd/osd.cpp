/*
 * Keeps trees of named nodes, each with messages and a drawing layer, and writes them into CData
 * frame by frame. A COsdable points at one node, which starts in its own inactive private tree;
 * attaching it moves that node, or merges its children, into another tree. A node's tree is found
 * through owner and then the owner's tree field, and that tree's lock_ is held while nodes move or
 * are serialized. Links() guards the pointers between COsdables and nodes and is taken inside a
 * tree lock, never around one. Acquire returns with the tree locked, so each successful call needs
 * a matching Release.
 */
#include "main/lib/base/osd/osd.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "main/lib/base/logger.h"
#include "main/lib/base/osd/osd_tokens.h"
#include "main/lib/base/timestamper.h"

namespace zqlib {

namespace {

// Guards COsdable::node_ and COsdNode::users_. A leaf: nothing else is
// locked while it is held.
std::mutex& Links() {
  // Function-local, so it is constructed on first use, even by a static object in another
  // translation unit.
  static std::mutex links;
  return links;
}

std::atomic<int32_t> gTreeSerial{0};

std::unique_ptr<CData> NewNode() { return std::make_unique<CData>(16); }

// Sets key in out to a new empty node and returns it.
CData& SetNewNode(CData& out, Token key) {
  // The new node is moved into the value, so it has to be looked up again by the position Set
  // returned.
  const size_t pos = out.Set(key, CData::Value::FromNode(NewNode()));
  return *out.GetElement(pos).value.GetNode();
}

template <typename List, typename T>
void RemoveFirst(List& list, const T* item) {
  // Compares pointers, not names, and only unlinks: the item is not deleted. A missing item leaves
  // the list as it was.
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// Throws an int, which a std::exception handler does not match. DoSetParent uses it for refused
// moves as well as for null parents.
[[noreturn]] void ThrowNullParent() { throw 0; }

}  // namespace

// ------------------------------------------------------------------ COsdNode

COsdNode::COsdNode() { messages.Init(10, 10); }

COsdNode::~COsdNode() {
  // Children go before Links() is taken: their destructors lock the same non-recursive mutex and
  // would deadlock under it.
  DeleteChildren();
  std::lock_guard<std::mutex> hold(Links());
  // Each COsdable still using this node is set to null, which Acquire later reads as a sign to
  // build a new node.
  for (const COsdable* user : users_) user->node_ = nullptr;
}

COsdNode* FindOsdChildByName(const COsdNode* node, std::string_view name) {
  if (!node) return nullptr;
  for (COsdNode* child : node->children) {
    // Sizes are compared first so that std::equal cannot run past the end of the child's name.
    if (child->name.size() == name.size() && std::equal(name.begin(), name.end(), child->name.begin())) {
      return child;
    }
  }
  return nullptr;
}

void COsdNode::SetOwner(COsdNode* newOwner) {
  // An explicit stack replaces recursion. Only owner changes here; tree and drawing are left to
  // Propagate.
  std::vector<COsdNode*> pending{this};
  while (!pending.empty()) {
    COsdNode* n = pending.back();
    pending.pop_back();
    n->owner = newOwner;
    pending.insert(pending.end(), n->children.begin(), n->children.end());
  }
}

// Appends parents before their children and does not empty the list first.
void COsdNode::CollectSubtree(std::list<COsdNode*>& out, COsdNode* node) {
  out.push_back(node);
  for (COsdNode* child : node->children) CollectSubtree(out, child);
}

void COsdNode::DeleteChildren() {
  std::list<COsdNode*> doomed;
  // The list is emptied before the first delete, so no child destructor can find a half-deleted
  // list in its parent.
  doomed.swap(children);
  for (COsdNode* child : doomed) delete child;
}

// Pushes this node's owner, drawing flag and tree to all descendants. The node itself is only
// read, so callers set its fields first.
void COsdNode::Propagate() {
  COsdNode* const o = owner;
  const bool d = drawing;
  COsdTree* const t = tree;
  std::vector<COsdNode*> pending(children.begin(), children.end());
  while (!pending.empty()) {
    COsdNode* n = pending.back();
    pending.pop_back();
    n->owner = o;
    n->drawing = d;
    n->tree = t;
    pending.insert(pending.end(), n->children.begin(), n->children.end());
  }
}

COsdNode* COsdNode::GetOrCreateChild(COsdNode* parent, std::string_view name) {
  COsdNode* child = FindOsdChildByName(parent, name);
  if (!child) {
    auto fresh = std::make_unique<COsdNode>();
    fresh->name = name;
    // The unique_ptr holds the node until push_back has succeeded, and only then gives ownership
    // to the parent's list.
    fresh->parent = parent;
    fresh->owner = parent->owner.load();
    parent->children.push_back(fresh.get());
    child = fresh.release();
  }
  // Done for a found child too, so each lookup brings that child's subtree back in line with the
  // parent's drawing flag and tree.
  child->drawing = parent->drawing.load();
  child->tree = parent->tree.load();
  child->Propagate();
  return child;
}

void COsdNode::AppendPath(std::string& out) const {
  // The chain is gathered from leaf to root and then read backwards: node b under a under root
  // appends "/root/a/b".
  std::vector<const COsdNode*> chain;
  for (const COsdNode* n = this; n; n = n->parent) chain.push_back(n);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += '/';
    out += (*it)->name;
  }
}

// Strict: the walk starts at the parent, so a node is not below itself.
bool COsdNode::IsBelow(const COsdNode* ancestor) const {
  for (const COsdNode* n = parent; n; n = n->parent) {
    if (n == ancestor) return true;
  }
  return false;
}

void COsdNode::CopyContentFrom(const COsdNode& src) {
  messages = src.messages;
  layer = src.layer;
  drawing = src.drawing.load();
  name = src.name;
}

// Replaces content and children with deep copies, name included. It must not run on overlapping
// subtrees; Assign handles that case. The tree field is not set here, so callers finish with
// Propagate.
void COsdNode::AssignFromOther(const COsdNode& src) {
  DeleteChildren();
  CopyContentFrom(src);
  COsdNode* top = this;
  while (top->parent) top = top->parent;
  owner = top;
  for (const COsdNode* c : src.children) {
    auto* copy = new COsdNode;
    // Linked before the recursive call, because the copy finds its owner by climbing the parent
    // links.
    copy->parent = this;
    children.push_back(copy);
    copy->AssignFromOther(*c);
  }
}

void COsdNode::Assign(const COsdNode& src) {
  if (&src == this) return;
  if (src.IsBelow(this) || IsBelow(&src)) {
    // Emptying this node would free a source below it, and copying a source
    // above it would copy the copies: take the source aside first.
    COsdNode snapshot;
    snapshot.AssignFromOther(src);
    AssignFromOther(snapshot);
  } else {
    AssignFromOther(src);
  }
  Propagate();
}

// Empties src into this node. With children a and b here and b and c in src, b's content replaces
// ours and its children merge in turn, while c is moved over whole.
void COsdNode::MergeFrom(COsdNode* src) {
  if (!src || src == this) return;
  std::vector<COsdNode*> merged;
  for (COsdNode* g : src->children) {
    if (COsdNode* l = FindOsdChildByName(this, g->name)) {
      l->messages = g->messages;
      l->layer = g->layer;
      l->drawing = g->drawing.load();
      l->tree = g->tree.load();
      l->MergeFrom(g);
      merged.push_back(g);
    } else {
      g->parent = this;
      children.push_back(g);
      g->SetOwner(owner);
      g->drawing = drawing.load();
      g->tree = tree.load();
      g->Propagate();
    }
  }
  // The merged sources are deleted by identity: a moved child of the same
  // name stays where it went.
  for (COsdNode* g : merged) {
    // By now g has no children left, so the delete frees only g itself, and COsdables using it
    // lose their node.
    RemoveFirst(src->children, g);
    delete g;
  }
  // What remains in the list are moved nodes that now belong to this one; left there, they would
  // be deleted twice.
  src->children.clear();
  Propagate();
}

void COsdNode::OnNewFrame(const CFrameTimes& t) {
  // With drawing off this reaches the shared empty layer, so the node's own script stays
  // untouched.
  GetDrawScriptLayer()->OnNewFrame();
  messages.SetTime(t);
  messages.Expire(t);
  for (COsdNode* child : children) child->OnNewFrame(t);
}

void COsdNode::ContentToCData(CData& node) const {
  messages.ToCData(node);
  layer.ToCData(node);
}

IDrawScriptLayer* COsdNode::GetDrawScriptLayer() {
  if (drawing) return &layer;
  return &CEmptyDrawScriptLayer::Shared();
}

// ------------------------------------------------------------------ COsdTree

COsdTree::COsdTree() : serial_(++gTreeSerial) {
  // Later calls such as EmitFrame take lock_ again while holding it, so it has to be a recursive
  // lock.
  CAutoLock hold(lock_);
  active_ = true;
  drawing = true;
  name = "root";
  tree = this;
  owner = this;
  Propagate();
}

COsdTree::~COsdTree() {
  CAutoLock hold(lock_);
  // Children are deleted here, while the tree and its lock still exist; the base destructor then
  // finds an empty list.
  DeleteChildren();
}

COsdTree& COsdTree::operator=(const COsdTree& src) {
  if (&src == this) return *this;
  CAutoLock hold(lock_);
  parent = nullptr;
  // This copies the source root's name and drawing flag as well, but serial_ keeps the value this
  // tree was given.
  AssignFromOther(src);
  owner = this;
  tree = this;
  active_ = src.active_.load();
  Propagate();
  return *this;
}

void COsdTree::GetAllNodes(std::list<COsdNode*>& out) {
  CAutoLock hold(lock_);
  out.clear();
  CollectSubtree(out, this);
}

void COsdTree::Clear() {
  CAutoLock hold(lock_);
  // The root keeps its own messages and layer. COsdables whose nodes go here report inactive until
  // they are attached again.
  DeleteChildren();
}

void COsdTree::SetActive(bool on) {
  CAutoLock hold(lock_);
  active_ = on;
  // The root's drawing flag follows the active flag, and Propagate then switches every node below
  // it.
  drawing = on;
  Propagate();
}

void COsdTree::ResetLayers() {
  CAutoLock hold(lock_);
  std::list<COsdNode*> nodes;
  CollectSubtree(nodes, this);
  for (COsdNode* n : nodes) n->GetDrawScriptLayer()->OnNewFrame();
}

void COsdTree::SetFrameSizeX(int32_t x) {
  CAutoLock hold(lock_);
  std::list<COsdNode*> nodes;
  CollectSubtree(nodes, this);
  // Nodes with drawing off receive this on the shared empty layer and so keep their previous frame
  // size.
  for (COsdNode* n : nodes) n->GetDrawScriptLayer()->SetFrameSizeX(x);
}

void COsdTree::AddText(COsdNode* node, const char* text) {
  CAutoLock hold(lock_);
  node->messages.AddText(text);
}

void COsdTree::AddTimedText(COsdNode* node, const char* text) {
  CAutoLock hold(lock_);
  node->messages.AddTimedText(text);
}

void COsdTree::SetText(COsdNode* node, const char* text) {
  CAutoLock hold(lock_);
  node->messages.SetText(text);
}

void COsdTree::ClearTexts(COsdNode* node) {
  CAutoLock hold(lock_);
  node->messages.ClearTexts();
}

IDrawScriptLayer* COsdTree::GetDrawScriptLayer(COsdNode* node) {
  CAutoLock hold(lock_);
  // The lock covers only the choice of layer. The pointer refers to a member of the node or to the
  // shared empty layer, so in the first case it lives only as long as the node.
  return node->GetDrawScriptLayer();
}

// Returns whether the node is worth writing: it has text, a script or children. The name is set
// either way, so a bare leaf yields only a name and its parent drops it.
bool COsdTree::NodeToCData(COsdNode* n, CData& out) {
  bool produced = false;
  std::unique_ptr<CData> content = NewNode();
  n->ContentToCData(*content);
  if (content->Find(osd_tokens::kStr) >= 0 || content->Find(osd_tokens::kBuf) >= 0) {
    out.Set(osd_tokens::kD, CData::Value::FromNode(std::move(content)));
    produced = true;
  }
  out.Set(osd_tokens::kName, CData::Value::FromString(n->name));
  if (!n->children.empty()) {
    CData& cdn = SetNewNode(out, osd_tokens::kCdn);
    for (COsdNode* child : n->children) {
      std::unique_ptr<CData> childOut = NewNode();
      if (NodeToCData(child, *childOut)) cdn.AddNode(0, std::move(childOut));
    }
    // Set even if each child was dropped, so an inner node is kept with an empty child list.
    produced = true;
  }
  return produced;
}

void COsdTree::ToCData(CData& out) {
  CAutoLock hold(lock_);
  // The result is ignored, so the root is written even when it has nothing to show.
  NodeToCData(this, SetNewNode(out, osd_tokens::kOsd));
}

void COsdTree::ToFrameInfo(CData& out, const CFrameTimes& t) {
  CAutoLock hold(lock_);
  if (!active_) return;
  CData& info = SetNewNode(out, osd_tokens::kFrameInfo);
  {
    CAutoLock again(lock_);
    NodeToCData(this, SetNewNode(info, osd_tokens::kOsd));
  }
  // Adding as unsigned makes an overflow wrap instead of being undefined.
  info.AddInt64(osd_tokens::kTimestamp,
                static_cast<int64_t>(static_cast<uint64_t>(t.reference) + uint64_t{kWindowsToUnixEpochMs}));
}

void COsdTree::EmitFrame(CData& out, const CFrameTimes& t) {
  CAutoLock hold(lock_);
  if (!active_) return;
  // The frame is written before OnNewFrame expires messages and resets layers, and one lock spans
  // both steps, so a message added through the tree cannot fall between them.
  ToFrameInfo(out, t);
  COsdNode::OnNewFrame(t);
}

CData COsdTree::EmitFrame(const CFrameTimes& t) {
  CData out(16);
  EmitFrame(out, t);
  return out;
}

void COsdTree::OnNewFrame(const CFrameTimes& t) {
  CAutoLock hold(lock_);
  if (active_) COsdNode::OnNewFrame(t);
}

// ------------------------------------------------------------------ COsdable

COsdable::COsdable(const std::string& name) : name_(name) {
  // The private tree is off, so text calls do nothing until the object is attached to an active
  // tree.
  private_.SetActive(false);
  // Acquire builds the first node in the private tree, and Release drops the lock it returned
  // with.
  Release(Acquire());
}

COsdable::~COsdable() {
  std::lock_guard<std::mutex> hold(Links());
  if (node_) RemoveFirst(node_->users_, this);
  node_ = nullptr;
  // The private tree goes next, with every node still below its root.
}

void COsdable::UseNode(COsdNode* node) const {
  std::lock_guard<std::mutex> hold(Links());
  if (node_) RemoveFirst(node_->users_, this);
  node_ = node;
  node->users_.push_back(this);
}

COsdNode* COsdable::Node() const {
  std::lock_guard<std::mutex> hold(Links());
  return node_;
}

COsdNode* COsdable::CurrentNode() const {
  if (COsdNode* n = Node()) return n;
  COsdNode* n = Acquire();
  Release(n);
  return n;
}

COsdNode* COsdable::Acquire() const {
  for (;;) {
    COsdNode* n;
    COsdTree* t;
    {
      std::lock_guard<std::mutex> hold(Links());
      n = node_;
      // A missing node maps to the private tree, where its replacement will be made.
      t = n ? n->owner.load()->tree.load() : &private_;
    }
    if (!t) {  // the node is being moved to another tree
      std::this_thread::yield();
      continue;
    }
    // Locked outside Links() to keep the lock order. The node may move or be deleted meanwhile,
    // hence the second check below; on a mismatch the loop unlocks and starts over.
    t->lock_.Lock();
    {
      std::lock_guard<std::mutex> hold(Links());
      if (node_ == n) {
        if (!n) {
          // The node was deleted: start again as a new object of this name.
          try {
            n = COsdNode::GetOrCreateChild(&private_, name_);
            // Linked by hand because UseNode would lock Links(), which is already held here.
            n->users_.push_back(this);
          } catch (...) {
            t->lock_.Unlock();
            throw;
          }
          node_ = n;
          return n;
        }
        if (n->owner.load()->tree.load() == t) return n;
      }
    }
    t->lock_.Unlock();
  }
}

// Finds the lock through the node, which still leads to the tree Acquire locked, since a move
// needs that same lock.
void COsdable::Release(COsdNode* node) const { node->owner.load()->tree.load()->lock_.Unlock(); }

// Like Acquire, but locks both the node's tree and the parent's and returns with both held. If
// they are the same tree, it is locked once.
COsdNode* COsdable::AcquireWith(COsdNode* parent, COsdTree*& oldTree, COsdTree*& newTree) const {
  for (;;) {
    COsdNode* n;
    COsdTree* a;
    {
      std::lock_guard<std::mutex> hold(Links());
      n = node_;
      a = n ? n->owner.load()->tree.load() : nullptr;
    }
    if (!n) {  // deleted: made afresh in the private tree
      Release(Acquire());
      continue;
    }
    COsdTree* const b = parent->owner.load()->tree.load();
    if (!a || !b) {
      std::this_thread::yield();
      continue;
    }
    // Every mover takes the two locks in address order, so moves crossing
    // between the same two trees wait for each other instead of spinning.
    COsdTree* const first = std::less<COsdTree*>()(a, b) ? a : b;
    COsdTree* const second = first == a ? b : a;
    first->lock_.Lock();
    if (second != first) second->lock_.Lock();
    bool held;
    {
      std::lock_guard<std::mutex> hold(Links());
      held = node_ == n && n->owner.load()->tree.load() == a;
    }
    if (held && parent->owner.load()->tree.load() == b) {
      oldTree = a;
      newTree = b;
      return n;
    }
    if (second != first) second->lock_.Unlock();
    first->lock_.Unlock();
  }
}

void COsdable::SetParent(COsdNode* parent) {
  if (!parent) ThrowNullParent();
  DoSetParent(parent);
}

void COsdable::SetParent(COsdable* parent) {
  if (!parent) ThrowNullParent();
  DoSetParent(parent->CurrentNode());
}

void COsdable::Attach(COsdable* parent, const std::string& name) {
  // Stored before the move because DoSetParent names the node from name_. Attaching to itself
  // stops after this step.
  name_ = name;
  if (parent == this) return;
  if (!parent) ThrowNullParent();
  DoSetParent(parent->CurrentNode());
  COsdNode* n = Acquire();
  n->Propagate();
  Release(n);
}

void COsdable::Attach(COsdTree* tree, const std::string& name) {
  name_ = name;
  {
    std::lock_guard<std::mutex> hold(Links());
    // A node anywhere in this tree, even deep below the root, stays where it is.
    if (node_ && node_->owner.load()->tree.load() == tree) return;
  }
  DoSetParent(tree);
  COsdNode* n = Acquire();
  n->Propagate();
  Release(n);
}

void COsdable::DoSetParent(COsdNode* parent) {
  if (!parent) {
    GetLogger()->Log(1, "main/lib/base/osd", 327, "OSD Warning: parent_node == 0 !!!");
    ThrowNullParent();
  }
  // Both trees stay locked for the whole move: the moved subtree is never
  // without a tree, so nobody waits on it.
  COsdTree* oldTree = nullptr;
  COsdTree* newTree = nullptr;
  COsdNode* n = AcquireWith(parent, oldTree, newTree);
  // Unlocks through the saved pointers: after the move, n leads only to newTree.
  const auto unlock = [&] {
    if (newTree != oldTree) newTree->lock_.Unlock();
    oldTree->lock_.Unlock();
  };
  if (n->parent == parent) {
    unlock();
    return;
  }
  // Under its own node or below it the node would hold itself; a tree's root
  // never moves into another tree.
  const bool refused =
      parent == n || (newTree == oldTree && parent->IsBelow(n)) || (!name_.empty() && !n->parent);
  if (refused) {
    unlock();
    ThrowNullParent();
  }

  if (!name_.empty()) {
    // Detached before the same-named node is deleted, since n may lie inside it. Moving y from
    // root/x/y to root under the name x deletes the old x, and y must survive that.
    RemoveFirst(n->parent->children, n);
    n->parent = nullptr;
    if (COsdNode* same = FindOsdChildByName(parent, name_)) {
      RemoveFirst(parent->children, same);
      // Takes the replaced node's whole subtree with it, so COsdables using any of those nodes
      // lose them.
      delete same;
    }
    n->name = name_;
    n->parent = parent;
    parent->children.push_back(n);
    COsdNode* root = parent->owner;
    // Once the owner is set, the node resolves to the new tree; Propagate then brings the tree and
    // drawing fields into line.
    n->SetOwner(root);
    root->Propagate();
    unlock();
    return;
  }

  // Unnamed: the children move or merge into parent; the node itself stays
  // where it is.
  parent->MergeFrom(n);
  // From here the object shares parent's node and takes its name, so if that name is not empty, a
  // later move relocates that node itself.
  UseNode(parent);
  name_ = parent->name;
  unlock();
}

COsdNode* COsdable::ChildOf(COsdNode* node, const char* name) const {
  if (!name) throw std::logic_error("OSD child name is null");
  // A single dot means the node itself. Other names are taken whole, so "a/b" is one child and not
  // a path.
  if (name[0] == '.' && name[1] == '\0') return node;
  return COsdNode::GetOrCreateChild(node, name);
}

COsdNode* COsdable::GetChild(const char* name) const { return ChildOf(CurrentNode(), name); }

template <typename Op>
void COsdable::TextOperation(const char* name, Op op) const {
  // Checked before locking, so an inactive object neither waits nor creates the child.
  if (!IsActive()) return;
  COsdNode* n = Acquire();
  try {
    op(ChildOf(n, name)->messages);
  } catch (...) {
    Release(n);
    throw;
  }
  Release(n);
}

void COsdable::SetText(const char* name, const char* text) const {
  TextOperation(name, [text](COsdMessageList& m) { m.SetText(text); });
}

void COsdable::AddText(const char* name, const char* text) const {
  TextOperation(name, [text](COsdMessageList& m) { m.AddText(text); });
}

void COsdable::AddTimedText(const char* name, const char* text) const {
  TextOperation(name, [text](COsdMessageList& m) { m.AddTimedText(text); });
}

void COsdable::ClearTexts(const char* name) const {
  TextOperation(name, [](COsdMessageList& m) { m.ClearTexts(); });
}

IDrawScriptLayer* COsdable::GetDrawScriptLayer(const std::string& name) const {
  COsdNode* n = Acquire();
  IDrawScriptLayer* result = &CEmptyDrawScriptLayer::Shared();
  try {
    COsdNode* child = ChildOf(n, name.c_str());
    // The child has been created by this point, even if the tree is inactive and the empty layer
    // is returned.
    if (n->owner.load()->tree.load()->IsActive()) result = child->GetDrawScriptLayer();
  } catch (...) {
    Release(n);
    throw;
  }
  Release(n);
  return result;
}

bool COsdable::IsActive() const {
  std::lock_guard<std::mutex> hold(Links());
  // Needs only Links(), not the tree lock. An object without a node or a tree counts as inactive.
  if (!node_) return false;
  const COsdTree* t = node_->owner.load()->tree.load();
  return t && t->IsActive();
}

// Leaves the tree locked, which keeps other threads from moving the node until Unlock.
void COsdable::Lock() const { Acquire(); }

void COsdable::Unlock() const {
  if (COsdNode* n = Node()) Release(n);
}

}  // namespace zqlib
