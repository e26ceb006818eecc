#pragma once
// The on-screen display tree: named nodes, each with its message texts and a
// draw-script layer, written out once per frame as "FrameInfo". COsdable is
// the base of objects that take a place on the display.
//
// Locks: a tree's recursive lock guards its nodes; it is taken before any
// layer's lock. A process-wide leaf lock (held briefly, never around a tree
// lock) guards which object uses which node, so that deleting a node turns its
// objects back into unattached ones instead of leaving them a dangling node.
#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/frame_times.h"
#include "main/lib/base/osd/draw_script_layer.h"
#include "main/lib/base/osd/osd_message_list.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

class COsdTree;
class COsdable;

class COsdNode {
 public:
  COsdNode();
  ~COsdNode();
  COsdNode(const COsdNode&) = delete;
  COsdNode& operator=(const COsdNode&) = delete;

  // Node helpers; the caller holds the lock of the tree that holds the nodes.
  void SetOwner(COsdNode* newOwner);
  static void CollectSubtree(std::list<COsdNode*>& out, COsdNode* node);
  void DeleteChildren();
  // Copies owner, drawing flag and tree into every node of the subtree.
  void Propagate();
  static COsdNode* GetOrCreateChild(COsdNode* parent, std::string_view name);
  // Appends "/name" for every node from the topmost ancestor down to this one.
  void AppendPath(std::string& out) const;
  // Deep copy of src's texts, layer, drawing flag, name and subtree. The node
  // keeps the tree that holds it. Assigning the node itself changes nothing;
  // a source below or above this node is copied from a snapshot.
  void Assign(const COsdNode& src);
  // Moves src's children here; same-named ones merge into the existing child.
  void MergeFrom(COsdNode* src);
  void OnNewFrame(const CFrameTimes& t);
  // "Str", then "Buf" and "Dx" of the own layer.
  void ContentToCData(CData& node) const;
  IDrawScriptLayer* GetDrawScriptLayer();

  COsdMessageList messages;
  CDrawScriptLayer layer{640};
  std::atomic<bool> drawing{true};
  // Read without the tree lock while an object looks for its lock.
  std::atomic<COsdTree*> tree{nullptr};
  std::string name;
  COsdNode* parent = nullptr;
  std::atomic<COsdNode*> owner{this};
  std::list<COsdNode*> children;

 protected:
  void CopyContentFrom(const COsdNode& src);
  void AssignFromOther(const COsdNode& src);
  bool IsBelow(const COsdNode* ancestor) const;

 private:
  friend class COsdable;
  friend class COsdTree;
  // Objects whose node (own or alias) this is; under the links lock.
  std::vector<const COsdable*> users_;
};

// The first child whose name has the same length and bytes, or null.
COsdNode* FindOsdChildByName(const COsdNode* node, std::string_view name);

class COsdTree : public COsdNode {
 public:
  COsdTree();
  ~COsdTree();
  COsdTree(const COsdTree&) = delete;
  // Copies the source's nodes (the source is not locked); the copy's nodes
  // use the copy's own lock.
  COsdTree& operator=(const COsdTree& src);

  void GetAllNodes(std::list<COsdNode*>& out);
  void Clear();
  void SetActive(bool on);
  void ResetLayers();
  void SetFrameSizeX(int32_t x);
  void AddText(COsdNode* node, const char* text);
  void AddTimedText(COsdNode* node, const char* text);
  void SetText(COsdNode* node, const char* text);
  void ClearTexts(COsdNode* node);
  IDrawScriptLayer* GetDrawScriptLayer(COsdNode* node);

  // Writes n's output into out; true when it counts for n's parent. The
  // caller holds the lock.
  static bool NodeToCData(COsdNode* n, CData& out);
  // Sets "Osd", whatever the active flag.
  void ToCData(CData& out);
  // Active trees only: sets "FrameInfo" {"Osd", "Timestamp"}.
  void ToFrameInfo(CData& out, const CFrameTimes& t);
  // Active trees only: ToFrameInfo, then the frame advance.
  void EmitFrame(CData& out, const CFrameTimes& t);
  CData EmitFrame(const CFrameTimes& t);
  void OnNewFrame(const CFrameTimes& t);

  bool IsActive() const noexcept { return active_.load(); }
  int32_t Serial() const noexcept { return serial_; }
  const CMutex& Mutex() const noexcept { return lock_; }

 private:
  friend class COsdable;
  CMutex lock_;
  std::atomic<bool> active_{false};
  int32_t serial_;
};

class COsdable {
 public:
  explicit COsdable(const std::string& name);
  virtual ~COsdable();
  COsdable(const COsdable&) = delete;
  COsdable& operator=(const COsdable&) = delete;

  // A null parent throws int 0, as does a parent inside the object's own
  // subtree.
  void SetParent(COsdNode* parent);
  void SetParent(COsdable* parent);
  void Attach(COsdable* parent, const std::string& name);
  // A null tree is logged, then throws int 0.
  void Attach(COsdTree* tree, const std::string& name);

  // "." is the object's node; other names a child of it, made when absent.
  // Takes no lock: bracket with Lock and Unlock.
  COsdNode* GetChild(const char* name) const;
  // Do nothing while the tree that holds the node is inactive.
  void SetText(const char* name, const char* text) const;
  void AddText(const char* name, const char* text) const;
  void AddTimedText(const char* name, const char* text) const;
  void ClearTexts(const char* name) const;
  // The child's layer while its tree is active and draws, else the empty one.
  IDrawScriptLayer* GetDrawScriptLayer(const std::string& name) const;
  bool IsActive() const;
  void Lock() const;
  void Unlock() const;

  // The node that stands for the object, or null after it was deleted.
  COsdNode* Node() const;
  const std::string& Name() const noexcept { return name_; }

 protected:
  void DoSetParent(COsdNode* parent);

 private:
  friend class COsdNode;
  // Locks the tree that holds the node (made afresh in the private tree when
  // the old one was deleted) and returns the node.
  COsdNode* Acquire() const;
  void Release(COsdNode* node) const;
  template <typename Op>
  void TextOperation(const char* name, Op op) const;
  COsdNode* ChildOf(COsdNode* node, const char* name) const;
  // Switches the node under the links lock.
  void UseNode(COsdNode* node) const;
  // The node, made afresh when it was deleted.
  COsdNode* CurrentNode() const;
  // Locks the tree of the object's node and the tree of parent (one lock
  // when they are the same) and returns the node.
  COsdNode* AcquireWith(COsdNode* parent, COsdTree*& oldTree, COsdTree*& newTree) const;

  mutable COsdNode* node_ = nullptr;
  std::string name_;
  mutable COsdTree private_;
};

}  // namespace zqlib
