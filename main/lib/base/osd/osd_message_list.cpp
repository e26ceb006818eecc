/*
 * Keeps a node's texts in two lists and joins them into one string for the output. Init has to
 * come first, since adding is refused until then. SetTime supplies the stamp that later timed
 * texts carry, and Expire measures their age from it.
 */
#include "main/lib/base/osd/osd_message_list.h"

#include "main/lib/base/osd/osd_tokens.h"

namespace zqlib {

void COsdMessageList::Entry::Assign(const char* t, const CFrameTimes& stamp) {
  text.assign(t ? t : "");
  times = stamp;
}

void COsdMessageList::Init(int32_t capacity, int32_t seconds) {
  capacity_ = capacity;
  // Milliseconds in 32 bits, wrapping as the stored settings expect.
  timeoutMs_ = static_cast<int32_t>(static_cast<uint32_t>(seconds) * 1000u);
  now_ = CFrameTimes{};
  timed_.clear();
  plain_.clear();
  enabled_ = true;
}

void COsdMessageList::AddText(const char* text) {
  if (!enabled_) return;
  plain_.emplace_back().Assign(text, CFrameTimes{});
}

void COsdMessageList::SetText(const char* text) {
  plain_.clear();
  AddText(text);
}

void COsdMessageList::AddTimedText(const char* text) {
  if (!enabled_) return;
  timed_.emplace_back().Assign(text, now_);
  // With capacity 0 and an empty list, the text just added is the one dropped.
  if (static_cast<int64_t>(timed_.size()) > capacity_) timed_.pop_front();
}

void COsdMessageList::Expire(const CFrameTimes& now) {
  while (!timed_.empty()) {
    // Subtracting as unsigned wraps where signed overflow would be undefined. After Init with 5
    // seconds, an age of 5000 is dropped and 4999 ends the loop, leaving the entries behind it
    // unchecked.
    const int64_t age = static_cast<int64_t>(static_cast<uint64_t>(now.third) -
                                             static_cast<uint64_t>(timed_.front().times.third));
    if (age < timeoutMs_) break;
    timed_.pop_front();
  }
}

void COsdMessageList::GetText(std::string& out) const {
  size_t total = out.size();
  for (const Entry& e : plain_) total += e.text.size();
  for (const Entry& e : timed_) total += e.text.size();
  out.reserve(total);
  for (const Entry& e : plain_) out += e.text;
  for (const Entry& e : timed_) out += e.text;
}

void COsdMessageList::ToCData(CData& node) const {
  std::string text;
  GetText(text);
  if (!text.empty()) node.AddString(osd_tokens::kStr, text);
}

}  // namespace zqlib
