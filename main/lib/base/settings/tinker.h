#pragma once
// CTinker: the library's store of advanced settings, nine named switches and
// values kept in a small text file of "name:value" lines. Read once when the
// component is created; rewritten whenever a value changes through it.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

class CTinker : public IComponent {
 public:
  static constexpr const char* kDefaultPath = "/meridax/config/tinker.cfg";
  static constexpr size_t kMaxValueLength = 255;
  // Longest piece the reader takes as one line; a longer line is read as
  // several pieces, each a line of its own.
  static constexpr size_t kMaxLineLength = 509;

  // The file of the store that the repository creates (tests point it at a
  // temporary folder before the first request).
  static void SetDefaultPath(const std::string& path);
  static std::string DefaultPath();

  CTinker();  // over DefaultPath()
  explicit CTinker(std::string path);
  ~CTinker() override;
  CTinker(const CTinker&) = delete;
  CTinker& operator=(const CTinker&) = delete;

  // A value over 255 bytes, or holding a line feed, is ignored (nothing is
  // written). An empty value removes the setting. Otherwise the value is
  // stored. In both cases the file is rewritten; a value is written up to its
  // first zero byte.
  void Set(int id, const std::string& value);
  // A name not among the nine is ignored.
  void Set(const std::string& name, const std::string& value);
  void SetUnlocked(int id, const std::string& value);

  std::string Get(int id) const;
  std::string Get(const std::string& name) const;
  bool IsSet(int id) const;
  bool IsSet(const std::string& name) const;
  std::string GetUnlocked(int id) const;
  bool IsSetUnlocked(int id) const;

  // Removes every setting and empties the file.
  void Clear();

  // The text the file gets, in a new buffer.
  std::shared_ptr<CBinData> ToBinData() const;

  const std::string& Path() const { return path_; }

 private:
  void Load();
  void Save() const;
  std::string FileText() const;
  static const char* NameOf(int id);

  CMutex lock_;
  std::string path_;
  std::map<int32_t, std::string> values_;
  std::unordered_map<std::string, int32_t> names_;
};

}  // namespace zqlib
