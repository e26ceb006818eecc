#include "main/lib/base/cdata/token_table.h"

#include <utility>

namespace zqlib {
namespace {

// Everything below is built by the compiler: the table is constant data with
// no start-up code, so it is complete before any library code can run.
constexpr const auto& kNames = kTokenNames;

constexpr size_t kSlots = 2048;  // power of two, load about 0.4
constexpr uint16_t kFree = 0xFFFF;

constexpr std::array<uint16_t, kSlots> BuildSlots() {
  std::array<uint16_t, kSlots> slots{};
  for (auto& s : slots) s = kFree;
  for (size_t id = 0; id < TokenTable::kCount; ++id) {
    size_t at = TextHash(kNames[id]) & (kSlots - 1);
    while (slots[at] != kFree) at = (at + 1) & (kSlots - 1);
    slots[at] = static_cast<uint16_t>(id);
  }
  return slots;
}

constexpr std::array<uint16_t, kSlots> kSlotTable = BuildSlots();

template <size_t... I>
constexpr std::array<TokenTable::Entry, TokenTable::kCount> BuildEntries(std::index_sequence<I...>) {
  return {{TokenTable::Entry{kNames[I].data(), kNames[I].size(), TextHash(kNames[I])}...}};
}

}  // namespace

constinit const std::array<TokenTable::Entry, TokenTable::kCount> TokenTable::kEntries =
    BuildEntries(std::make_index_sequence<TokenTable::kCount>());

Token TokenTable::Lookup(std::string_view text) noexcept {
  size_t at = TextHash(text) & (kSlots - 1);
  for (;;) {
    const uint16_t id = kSlotTable[at];
    if (id == kFree) return kAbsent;
    const Entry& e = kEntries[id];
    if (e.length == text.size() && std::memcmp(e.text, text.data(), text.size()) == 0) return id;
    at = (at + 1) & (kSlots - 1);
  }
}

}  // namespace zqlib
