#pragma once
// A document around a CData root in the file form: save and load to a file,
// a named file or memory, and walk and edit the tree through node handles by
// key text and by index.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

class CDataDocument;

// Stands for one node of a document; made and freed by the document only.
// When its node is removed, emptied away or reloaded the handle goes dead: it
// stays valid as an object until the document ends, and every operation on it
// answers false, -1 or empty.
class CDataNodeHandle {
 public:
  CDataDocument* GetDocument() const noexcept { return document_; }
  // The node, or null for a dead handle.
  CData* GetNode() const noexcept { return dead_ ? nullptr : node_; }
  bool IsDead() const noexcept { return dead_; }

 private:
  friend class CDataDocument;
  CDataNodeHandle(CDataDocument* document, CData* node) noexcept : document_(document), node_(node) {}

  CDataDocument* document_;
  CData* node_;
  bool dead_ = false;
};

class CDataDocument {
 public:
  CDataDocument();
  explicit CDataDocument(CDataNodeHandle** rootHandle);
  ~CDataDocument();
  CDataDocument(const CDataDocument&) = delete;
  CDataDocument& operator=(const CDataDocument&) = delete;

  CDataNodeHandle* GetRoot() const noexcept { return rootHandle_.get(); }
  const CData& Root() const noexcept { return root_; }
  CData& Root() noexcept { return root_; }

  // The image: 05 00, the root's count and items. Save answers whether the
  // whole image was written (an open file is neither flushed nor closed).
  bool Save(std::FILE* file) const;
  bool Save(const std::string& path) const;
  bool SaveToMemory(std::unique_ptr<uint8_t[]>& data, uint32_t& size) const;

  // Load answers false only when the named file cannot be opened (the root is
  // then kept); bytes that do not begin 05 00 leave the root empty.
  // LoadFromMemory answers false for those. Status (optional) tells a
  // complete read from a stopped one.
  bool Load(std::FILE* file, CData::ReadStatus* status = nullptr);
  bool Load(const std::string& path, CData::ReadStatus* status = nullptr);
  bool LoadFromMemory(const uint8_t* data, uint64_t size, CData::ReadStatus* status = nullptr);

  bool Clear();
  bool ClearNode(CDataNodeHandle* handle);
  // Remove an element by key text or index; an absent one changes nothing.
  bool Remove(CDataNodeHandle* handle, const std::string& key);
  bool RemoveAt(CDataNodeHandle* handle, int32_t index);
  int32_t IndexOf(CDataNodeHandle* handle, const std::string& key);
  std::string GetNameAt(CDataNodeHandle* handle, int32_t index);
  // 0 bool, 1 int32, 2 double, 3 string, 4 binary data, 5 node, -1 other.
  int32_t GetType(CDataNodeHandle* handle, const std::string& key);
  int32_t GetTypeAt(CDataNodeHandle* handle, int32_t index);
  // True with the child's handle when the element is a nested node; the same
  // child always gives the same handle.
  bool GetNode(CDataNodeHandle* handle, const std::string& key, CDataNodeHandle** child);
  bool GetNodeAt(CDataNodeHandle* handle, int32_t index, CDataNodeHandle** child);

  // Never implemented: each ends the process with a failed assertion.
  bool GetBool(CDataNodeHandle* handle, const std::string& key, bool& value);
  bool GetInt(CDataNodeHandle* handle, const std::string& key, int32_t& value);
  bool GetDouble(CDataNodeHandle* handle, const std::string& key, double& value);
  bool GetString(CDataNodeHandle* handle, const std::string& key, std::string& value);
  bool GetBinary(CDataNodeHandle* handle, const std::string& key, std::vector<uint8_t>& value);
  bool AddNode(CDataNodeHandle* handle, const std::string& key, CDataNodeHandle** child);
  bool SetName(CDataNodeHandle* handle, int32_t index, const std::string& key);

 private:
  // The handle's node when the handle is live and this document's, else null.
  CData* Live(CDataNodeHandle* handle) const noexcept;
  CDataNodeHandle* HandleFor(CData* child);
  // Marks dead the handles of every node below node (node itself stays).
  void KillHandlesBelow(const CData& node);
  void KillHandlesOf(const CData::Value& value);
  bool RemoveElement(CData& node, int32_t position);
  std::vector<uint8_t> Image() const;
  bool LoadImage(const uint8_t* data, uint64_t size, CData::ReadStatus* status);

  CData root_;
  std::unique_ptr<CDataNodeHandle> rootHandle_;
  std::unordered_map<const CData*, std::unique_ptr<CDataNodeHandle>> handles_;
  std::vector<std::unique_ptr<CDataNodeHandle>> deadHandles_;
};

}  // namespace zqlib
