#pragma once
// The texts of one OSD node: plain texts that stay until replaced, and timed
// texts stamped with the frame time, limited in number and aged out. The
// owner's lock guards a list; it takes none of its own.
#include <cstdint>
#include <list>
#include <string>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/frame_times.h"

namespace zqlib {

class COsdMessageList {
 public:
  struct Entry {
    std::string text;
    CFrameTimes times;  // all zero for a plain text

    // A null text is the empty one.
    void Assign(const char* text, const CFrameTimes& t);
  };

  // Disabled, capacity and time-out 0, until Init.
  COsdMessageList() = default;

  // Empties both lists, zeroes the frame time and enables adding.
  void Init(int32_t capacity, int32_t seconds);
  // The timed list is not trimmed here; each later add drops one entry.
  void SetCapacity(int32_t capacity) noexcept { capacity_ = capacity; }
  void SetTime(const CFrameTimes& t) noexcept { now_ = t; }

  void AddText(const char* text);
  // Empties the plain texts (also while disabled), then adds text.
  void SetText(const char* text);
  void ClearTexts() noexcept { plain_.clear(); }
  // Stamped with the current frame time; the oldest goes past the capacity.
  void AddTimedText(const char* text);
  void ClearTimedTexts() noexcept { timed_.clear(); }
  // Drops timed texts from the oldest on while they are time-out old or older.
  void Expire(const CFrameTimes& now);

  // Appends the plain texts, then the timed ones oldest first, with no
  // separator.
  void GetText(std::string& out) const;
  // Appends "Str" with the joined text unless it is empty.
  void ToCData(CData& node) const;

  int32_t Capacity() const noexcept { return capacity_; }
  int64_t TimeoutMs() const noexcept { return timeoutMs_; }
  bool IsEnabled() const noexcept { return enabled_; }
  const std::list<Entry>& TimedEntries() const noexcept { return timed_; }
  const std::list<Entry>& PlainEntries() const noexcept { return plain_; }

 private:
  int32_t capacity_ = 0;
  int64_t timeoutMs_ = 0;
  CFrameTimes now_;
  std::list<Entry> timed_;
  std::list<Entry> plain_;
  bool enabled_ = false;
};

}  // namespace zqlib
