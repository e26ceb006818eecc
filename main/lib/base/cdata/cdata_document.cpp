/*
 * Keeps one CData tree and lets callers reach its nodes through handles that the document owns.
 * Handles are made on request, one per node, and Live turns a handle back into its node or null.
 * Nodes about to be destroyed must first have their handles marked dead, so editing and loading
 * call the Kill methods before they free anything. Saving writes a two-byte head and the tree's
 * file form; loading empties the root, then reads such an image.
 */
#include "main/lib/base/cdata/cdata_document.h"

#include <cstring>

#include "main/lib/base/utils/fatal_assert.h"

namespace zqlib {

namespace {

// The numbers given to NotImplemented are constants reported with this path; they do not follow
// code that moves here.
constexpr const char* kUnimplementedSource = "main/lib/base/cdata/HAData";

// These operations were never built: a call is a programming error.
[[noreturn]] void NotImplemented(int line) { FatalAssertFailed("false", kUnimplementedSource, line); }

// Kinds with no number here, such as kInt64, answer -1, just like a missing element.
int32_t DocumentType(uint16_t type) {
  switch (type) {
    case CData::kBool:
      return 0;
    case CData::kInt:
      return 1;
    case CData::kDouble:
      return 2;
    case CData::kString:
      return 3;
    case CData::kBinData:
      return 4;
    case CData::kNode:
      return 5;
    default:
      return -1;
  }
}

}  // namespace

CDataDocument::CDataDocument() : rootHandle_(new CDataNodeHandle(this, &root_)) {}

// The pointer handed out is borrowed; it ends with the document.
CDataDocument::CDataDocument(CDataNodeHandle** rootHandle) : CDataDocument() {
  if (rootHandle) *rootHandle = rootHandle_.get();
}

CDataDocument::~CDataDocument() {
  rootHandle_.reset();
  handles_.clear();
  deadHandles_.clear();
}

// This reads the handle object itself, so a killed handle must stay in memory.
CData* CDataDocument::Live(CDataNodeHandle* handle) const noexcept {
  if (handle == nullptr || handle->document_ != this) return nullptr;
  return handle->GetNode();
}

// The map goes by address, so an entry left over from a deleted node could be taken for a new node
// at the same place.
CDataNodeHandle* CDataDocument::HandleFor(CData* child) {
  auto [it, inserted] = handles_.try_emplace(child);
  if (inserted) it->second.reset(new CDataNodeHandle(this, child));
  return it->second.get();
}

// Must run while the subtree still exists, because it walks it.
void CDataDocument::KillHandlesOf(const CData::Value& value) {
  if (value.GetType() != CData::kNode || value.GetNode() == nullptr) return;
  const CData* node = value.GetNode();
  if (auto it = handles_.find(node); it != handles_.end()) {
    it->second->dead_ = true;
    // Kept until the document is destroyed, as a caller may still hold the pointer and pass it to
    // Live.
    deadHandles_.push_back(std::move(it->second));
    handles_.erase(it);
  }
  KillHandlesBelow(*node);
}

// Spares the handle of node itself, since callers empty the node but keep it.
void CDataDocument::KillHandlesBelow(const CData& node) {
  if (handles_.empty()) return;
  for (const CData::Element& e : node.Elements()) KillHandlesOf(e.value);
}

// ---- byte images

std::vector<uint8_t> CDataDocument::Image() const {
  const uint32_t size = root_.GetFileFormSize();  // refuses an oversized tree
  std::vector<uint8_t> image(2 + size_t{size});
  image[0] = 0x05;
  image[1] = 0x00;
  // The size call above has made the checks, so the unchecked writer will do.
  root_.WriteFileFormUnchecked(image.data() + 2);
  return image;
}

bool CDataDocument::Save(std::FILE* file) const {
  if (file == nullptr) return false;
  const std::vector<uint8_t> image = Image();
  return std::fwrite(image.data(), 1, image.size(), file) == image.size();
}

bool CDataDocument::Save(const std::string& path) const {
  // Built before opening, because "wb" truncates: a refused tree throws while the existing file is
  // still whole.
  const std::vector<uint8_t> image = Image();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  // A failed close can lose buffered bytes: report it as a failed save.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool CDataDocument::SaveToMemory(std::unique_ptr<uint8_t[]>& data, uint32_t& size) const {
  const std::vector<uint8_t> image = Image();
  data.reset(new uint8_t[image.size()]);
  std::memcpy(data.get(), image.data(), image.size());
  size = static_cast<uint32_t>(image.size());
  return true;
}

// The old tree goes even if the new bytes prove unusable. Only a bad head gives false: the bytes
// 05 00 01 give true, kStopped and an empty root.
bool CDataDocument::LoadImage(const uint8_t* data, uint64_t size, CData::ReadStatus* status) {
  KillHandlesBelow(root_);
  root_.Clear();
  // The size test comes first, so data may be null when size is 0.
  if (size < 2 || data[0] != 0x05 || data[1] != 0x00) {
    if (status) *status = CData::ReadStatus::kStopped;
    return false;
  }
  if (size < 6) {  // the head is cut short: no count
    if (status) *status = CData::ReadStatus::kStopped;
    return true;
  }
  uint32_t count;
  std::memcpy(&count, data + 2, 4);
  const uint8_t* cursor = data + 6;
  // A 20-byte image leaves 14 bytes for the items.
  const uint64_t rest = size - 6;
  // The reader's limit is 32-bit; an image is never larger.
  const uint32_t limit = rest > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rest);
  return root_.ReadFileForm(count, cursor, limit, status);
}

bool CDataDocument::LoadFromMemory(const uint8_t* data, uint64_t size, CData::ReadStatus* status) {
  return LoadImage(data, data ? size : 0, status);
}

bool CDataDocument::Load(std::FILE* file, CData::ReadStatus* status) {
  if (file == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  // The answer tells only that the file was read: bytes that are not an
  // image leave the root empty (status: stopped).
  LoadImage(bytes.data(), bytes.size(), status);
  return true;
}

// If the file cannot be opened, the tree, its handles and status stay as they were.
bool CDataDocument::Load(const std::string& path, CData::ReadStatus* status) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool loaded = Load(file, status);
  std::fclose(file);
  return loaded;
}

// ---- editing and walking

bool CDataDocument::Clear() { return ClearNode(rootHandle_.get()); }

bool CDataDocument::ClearNode(CDataNodeHandle* handle) {
  CData* node = Live(handle);
  if (node == nullptr) return false;
  KillHandlesBelow(*node);
  node->Clear();
  return true;
}

// A position out of range, such as the -1 of a failed search, removes nothing and still gives
// true.
bool CDataDocument::RemoveElement(CData& node, int32_t position) {
  if (position >= 0 && static_cast<size_t>(position) < node.GetCount()) {
    KillHandlesOf(node.GetElement(static_cast<size_t>(position)).value);
    node.RemoveAt(static_cast<size_t>(position));
  }
  return true;
}

// False means the handle gave no node, not that the key was missing.
bool CDataDocument::Remove(CDataNodeHandle* handle, const std::string& key) {
  CData* node = Live(handle);
  if (node == nullptr) return false;
  return RemoveElement(*node, node->FindByName(key));
}

bool CDataDocument::RemoveAt(CDataNodeHandle* handle, int32_t index) {
  CData* node = Live(handle);
  if (node == nullptr) return false;
  return RemoveElement(*node, index);
}

// The search may build the node's index, so even a lookup can change the node.
int32_t CDataDocument::IndexOf(CDataNodeHandle* handle, const std::string& key) {
  CData* node = Live(handle);
  return node ? node->FindByName(key) : -1;
}

// Empty text can mean no node, a bad index or an element without key.
std::string CDataDocument::GetNameAt(CDataNodeHandle* handle, int32_t index) {
  CData* node = Live(handle);
  if (node == nullptr || index < 0 || static_cast<size_t>(index) >= node->GetCount()) return {};
  return std::string(node->KeyText(static_cast<size_t>(index)));
}

int32_t CDataDocument::GetType(CDataNodeHandle* handle, const std::string& key) {
  CData* node = Live(handle);
  return node ? GetTypeAt(handle, node->FindByName(key)) : -1;
}

int32_t CDataDocument::GetTypeAt(CDataNodeHandle* handle, int32_t index) {
  CData* node = Live(handle);
  if (node == nullptr || index < 0 || static_cast<size_t>(index) >= node->GetCount()) return -1;
  return DocumentType(node->GetElement(static_cast<size_t>(index)).value.GetType());
}

// child is optional and is written only on success.
bool CDataDocument::GetNode(CDataNodeHandle* handle, const std::string& key, CDataNodeHandle** child) {
  CData* node = Live(handle);
  if (node == nullptr) return false;
  const int32_t index = node->FindByName(key);
  if (index < 0) return false;
  const CData::Value& v = node->GetElement(static_cast<size_t>(index)).value;
  if (v.GetType() != CData::kNode || v.GetNode() == nullptr) return false;
  CDataNodeHandle* h = HandleFor(v.GetNode());
  if (child) *child = h;
  return true;
}

bool CDataDocument::GetNodeAt(CDataNodeHandle* handle, int32_t index, CDataNodeHandle** child) {
  CData* node = Live(handle);
  if (node == nullptr || index < 0 || static_cast<size_t>(index) >= node->GetCount()) return false;
  const CData::Value& v = node->GetElement(static_cast<size_t>(index)).value;
  if (v.GetType() != CData::kNode) return false;
  // A node element with a null payload throws here, while GetNode answers false for it.
  if (v.GetNode() == nullptr) throw CDataException(static_cast<uint64_t>(index));
  CDataNodeHandle* h = HandleFor(v.GetNode());
  if (child) *child = h;
  return true;
}

// NotImplemented never returns, so these functions need no return statement and leave their output
// arguments untouched.
bool CDataDocument::GetBool(CDataNodeHandle*, const std::string&, bool&) { NotImplemented(41); }
bool CDataDocument::GetInt(CDataNodeHandle*, const std::string&, int32_t&) { NotImplemented(48); }
bool CDataDocument::GetDouble(CDataNodeHandle*, const std::string&, double&) { NotImplemented(55); }
bool CDataDocument::GetString(CDataNodeHandle*, const std::string&, std::string&) { NotImplemented(61); }
bool CDataDocument::GetBinary(CDataNodeHandle*, const std::string&, std::vector<uint8_t>&) {
  NotImplemented(68);
}
bool CDataDocument::AddNode(CDataNodeHandle*, const std::string&, CDataNodeHandle**) { NotImplemented(92); }
bool CDataDocument::SetName(CDataNodeHandle*, int32_t, const std::string&) { NotImplemented(99); }

}  // namespace zqlib
