/*
 * Holds the settings in a map from id to value and mirrors them in a text file. The constructor
 * fills the name table, then loads the file; later reads are served from memory alone. Each
 * accepted change goes through SetUnlocked or Clear, which rewrite the whole file. The public
 * calls take the lock once and hand over to the Unlocked variants, whose callers must already hold
 * it.
 */
#include "main/lib/base/settings/tinker.h"

#include <cstdio>
#include <mutex>

#include "main/lib/base/logger.h"

namespace zqlib {

namespace {

// The position in this table is the setting's id, so reordering it changes what callers that pass
// ids get; "FULL_FPS" is 6.
constexpr const char* kSettingNames[] = {"ADVANCED_OSD",      "SEND_H264_META", "ADVANCED_LOGGING",
                                         "ADVANCED_SETTINGS", "STREAM_LOGGING", "STORAGE_LOGGING",
                                         "FULL_FPS",          "WB_COVERAGE",    "FEATURE_MATCHER"};
constexpr int kSettingCount = int(sizeof kSettingNames / sizeof kSettingNames[0]);

// A static inside a function is built on first use, thread-safely, so the path can be set even
// while other static objects are being constructed.
std::mutex& DefaultPathLock() {
  static std::mutex lock;
  return lock;
}

std::string& DefaultPathValue() {
  static std::string path = CTinker::kDefaultPath;
  return path;
}

// A line feed would end the value's line early: the value would come back
// cut, and its rest would be read as lines of their own, setting others.
bool StorableValue(const std::string& value) {
  return value.size() <= CTinker::kMaxValueLength && value.find('\n') == std::string::npos;
}

}  // namespace

void CTinker::SetDefaultPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(DefaultPathLock());
  DefaultPathValue() = path;
}

// The copy is made while the lock is held, so a later SetDefaultPath can't change it.
std::string CTinker::DefaultPath() {
  std::lock_guard<std::mutex> hold(DefaultPathLock());
  return DefaultPathValue();
}

CTinker::CTinker() : CTinker(DefaultPath()) {}

CTinker::CTinker(std::string path) : path_(std::move(path)) {
  // Must come before Load, which drops lines whose name is not in this map.
  for (int id = 0; id < kSettingCount; ++id) names_.emplace(kSettingNames[id], id);
  Load();
  if (!values_.empty())
    GetLogger()->Log(kLogCommand, "main/lib/base/tinker", __LINE__, "[Tinker] %u advanced setting(s) found!",
                     static_cast<unsigned>(values_.size()));
}

CTinker::~CTinker() = default;

const char* CTinker::NameOf(int id) { return id >= 0 && id < kSettingCount ? kSettingNames[id] : nullptr; }

void CTinker::Set(int id, const std::string& value) {
  CAutoLock hold(lock_);
  SetUnlocked(id, value);
}

void CTinker::Set(const std::string& name, const std::string& value) {
  CAutoLock hold(lock_);
  const auto it = names_.find(name);
  if (it != names_.end()) SetUnlocked(it->second, value);
}

// A refused value returns before Save, leaving both the map and the file as they were.
void CTinker::SetUnlocked(int id, const std::string& value) {
  if (!StorableValue(value)) return;
  if (value.empty())
    values_.erase(id);
  else
    values_[id] = value;
  Save();
}

std::string CTinker::Get(int id) const {
  CAutoLock hold(lock_);
  return GetUnlocked(id);
}

std::string CTinker::Get(const std::string& name) const {
  CAutoLock hold(lock_);
  const auto it = names_.find(name);
  return it == names_.end() ? std::string() : GetUnlocked(it->second);
}

bool CTinker::IsSet(int id) const {
  CAutoLock hold(lock_);
  return IsSetUnlocked(id);
}

bool CTinker::IsSet(const std::string& name) const {
  CAutoLock hold(lock_);
  const auto it = names_.find(name);
  return it != names_.end() && IsSetUnlocked(it->second);
}

std::string CTinker::GetUnlocked(int id) const {
  const auto it = values_.find(id);
  return it == values_.end() ? std::string() : it->second;
}

bool CTinker::IsSetUnlocked(int id) const { return values_.count(id) != 0; }

void CTinker::Clear() {
  CAutoLock hold(lock_);
  values_.clear();
  Save();
}

std::shared_ptr<CBinData> CTinker::ToBinData() const {
  CAutoLock hold(lock_);
  const std::string text = FileText();
  return std::make_shared<CBinData>(std::vector<uint8_t>(text.begin(), text.end()));
}

// Shared by Save and ToBinData, so both give the same bytes. The map is ordered, so lines come out
// by ascending id.
std::string CTinker::FileText() const {
  std::string text;
  for (const auto& [id, value] : values_) {
    const char* name = NameOf(id);
    // Load can store an empty value, from a line such as "FULL_FPS:"; it is not written back.
    if (!name || value.empty()) continue;
    text += name;
    text += ':';
    text.append(value.c_str());
    text += '\n';
  }
  return text;
}

// Takes no lock, as only the constructor calls it. A file that can't be opened leaves the store
// empty.
void CTinker::Load() {
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (!file) return;
  std::string line;
  for (;;) {
    // One piece: up to a line feed (not kept), at most kMaxLineLength bytes.
    line.clear();
    int c = 0;
    bool ended = false;
    // The length is tested before a byte is read, so a full piece loses nothing and the next one
    // starts at the following byte. A line written by Set fits easily: 17 for the longest name, 1
    // for the colon and 255 for the value make 273.
    while (line.size() < kMaxLineLength && (c = std::fgetc(file)) != EOF) {
      if (c == '\n') {
        ended = true;
        break;
      }
      line.push_back(static_cast<char>(c));
    }
    // A blank line has ended set and goes on; it holds no colon and is skipped.
    if (!ended && line.empty()) break;  // end of file

    // Splitting at the first colon lets a value contain others: "FULL_FPS:a:b" gives "a:b". When a
    // name occurs twice, the later line wins.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const auto it = names_.find(line.substr(0, colon));
      if (it != names_.end()) values_[it->second] = line.substr(colon + 1);
    }
    // Tested only after the piece was handled, so a last line without a line feed still counts.
    if (c == EOF) break;
  }
  std::fclose(file);
}

void CTinker::Save() const {
  // Opening with "wb" truncates the file, so after Clear it is left empty.
  FILE* file = std::fopen(path_.c_str(), "wb");
  if (!file) return;
  const std::string text = FileText();
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace zqlib
