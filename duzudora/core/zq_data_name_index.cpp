#include "duzudora/core/zq_data_name_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "duzudora/core/zq_data.h"

namespace duzudora {

namespace {

// ASCII a-z to A-Z in each byte of a word; other bytes unchanged.
[[gnu::always_inline]] inline uint64_t UpperWord(uint64_t w) {
  constexpr uint64_t k7F = 0x7F7F7F7F7F7F7F7FULL, k80 = 0x8080808080808080ULL;
  const uint64_t low = w & k7F;
  const uint64_t atLeastA = low + 0x1F1F1F1F1F1F1F1FULL;  // bit 7 where the byte is >= 'a'
  const uint64_t aboveZ = low + 0x0505050505050505ULL;    // bit 7 where the byte is > 'z'
  const uint64_t lower = atLeastA & ~aboveZ & ~w & k80;
  return w - (lower >> 2);
}

// 0x20 in each byte of a word that is an ASCII letter, of either case: the
// bit in which the letter's two cases differ.
[[gnu::always_inline]] inline uint64_t LetterBits(uint64_t w) {
  constexpr uint64_t k7F = 0x7F7F7F7F7F7F7F7FULL, k80 = 0x8080808080808080ULL;
  const uint64_t lowered = w | 0x2020202020202020ULL;  // A-Z to a-z; only letters land in a-z
  const uint64_t low = lowered & k7F;
  const uint64_t atLeastA = low + 0x1F1F1F1F1F1F1F1FULL;  // bit 7 where the byte is >= 'a'
  const uint64_t aboveZ = low + 0x0505050505050505ULL;    // bit 7 where the byte is > 'z'
  return (atLeastA & ~aboveZ & ~lowered & k80) >> 2;
}

constexpr uint64_t kLow = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;

// The bytes of w from its first zero byte on, cleared; `ended` tells whether
// there was one.
[[gnu::always_inline]] inline uint64_t BeforeZero(uint64_t w, bool& ended) {
  const uint64_t zeros = (w - kLow) & ~w & kHigh;  // the lowest flagged byte is the first zero
  ended = zeros != 0;
  if (!ended) return w;
  const int bits = std::countr_zero(zeros) - 7;  // the zero byte's first bit
  return bits == 0 ? 0 : w & (~uint64_t{0} >> (64 - bits));
}

template <typename T>
[[gnu::always_inline]] inline uint64_t Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// n (1 to 8) bytes from p in the low bytes of a word, without reading past
// them; overlapping loads put the same byte in the same place.
[[gnu::always_inline]] inline uint64_t LoadPart(const char* p, size_t n) {
  if (n == 8) return Load<uint64_t>(p);
  if (n >= 4) return Load<uint32_t>(p) | Load<uint32_t>(p + n - 4) << (8 * (n - 4));
  return Load<uint8_t>(p) | Load<uint8_t>(p + n / 2) << (8 * (n / 2)) |
         Load<uint8_t>(p + n - 1) << (8 * (n - 1));
}

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ULL;
// Names up to this length are hashed and compared as two words.
constexpr int32_t kShortName = 16;

// The hash of a short name from its lower-cased words (bytes from the first
// zero byte on cleared): two independent products, then one to mix them.
[[gnu::always_inline]] inline uint32_t ShortHash(uint64_t lower0, uint64_t lower1, int32_t length) {
  uint64_t h = (lower0 ^ static_cast<uint64_t>(length)) * kMul + lower1 * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 29;
  return static_cast<uint32_t>((h * kMul) >> 33);
}

// Equal for names the case-insensitive comparison calls equal: the length
// and the upper-cased bytes before the first zero byte.
[[gnu::always_inline]] inline uint32_t NameHash(const char* name, int32_t length) {
  const auto n = static_cast<size_t>(length);
  if (length <= kShortName) {
    bool ended = false;
    uint64_t w0 = 0, w1 = 0;
    if (n > 0) w0 = BeforeZero(LoadPart(name, std::min<size_t>(8, n)), ended);
    if (n > 8 && !ended) w1 = BeforeZero(LoadPart(name + 8, n - 8), ended);
    return ShortHash(w0 | LetterBits(w0), w1 | LetterBits(w1), length);
  }
  uint64_t h = static_cast<uint64_t>(length) * kMul;
  bool ended = false;
  for (size_t i = 0; i < n && !ended; i += 8) {
    const uint64_t w = BeforeZero(LoadPart(name + i, std::min<size_t>(8, n - i)), ended);
    h = std::rotl((h ^ UpperWord(w)) * kMul, 29);
  }
  h ^= h >> 32;
  h *= kMul;
  return static_cast<uint32_t>(h >> 33);
}

// Whether the bytes are the same, or the same once upper-cased: enough for
// the name comparisons to agree, which alone decide when the bytes differ
// after a zero byte.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n, bool ignoreCase) {
  for (size_t i = 0; i < n; i += 8) {
    const size_t part = std::min<size_t>(8, n - i);
    uint64_t x = LoadPart(a + i, part), y = LoadPart(b + i, part);
    if (ignoreCase) {
      x = UpperWord(x);
      y = UpperWord(y);
    }
    if (x != y) return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool NameEqual(const TZQDataItemName& own, const char* name, int32_t length,
                                             bool ignoreCase) {
  if (own.FLength != length) return false;
  return SameBytes(own.Data(), name, static_cast<size_t>(length), ignoreCase) ||
         own.IsEqual(name, length, ignoreCase);
}

// The top bit is left for TZQDataNameIndex::kShared.
uint32_t NameHash(const TZQDataItemName& name) { return NameHash(name.Data(), name.FLength); }

}  // namespace

void TZQDataNameIndex::CatchUp(const TZQDataItem* items, int32_t count) {
  std::lock_guard<std::mutex> hold(catchUp_);
  const int32_t from = indexed_.load(std::memory_order_relaxed);
  if (from == count) return;  // another reader did it
  size_t size = std::max<size_t>(slots_.size(), 32);
  while (size < static_cast<size_t>(count) * 4) size *= 2;
  if (size != slots_.size()) Rehash(size);
  for (int32_t i = from; i < count; ++i) Insert(items, i);
  indexed_.store(count, std::memory_order_release);
}

// A name of 1 to 16 bytes without a zero byte, held as words: then both
// comparisons are plain comparisons of all its bytes, made on words loaded
// once. A name equals it but for case when they differ at most in the case
// bit of its letters.
struct TZQDataNameIndex::TShortName {
  uint64_t w0, w1, lower0, lower1, fold0, fold1, mask0, mask1;
  int32_t length;

  // False for a name the general comparison must handle.
  [[gnu::always_inline]] bool Set(const char* name, int32_t size) {
    if (size <= 0 || size > kShortName) return false;
    const auto n = static_cast<size_t>(size);
    // An inline name is read as two whole words of its buffer, the bytes
    // past its length masked off.
    mask0 = n >= 8 ? ~uint64_t{0} : ~uint64_t{0} >> (64 - 8 * n);
    mask1 = n > 8 ? ~uint64_t{0} >> (128 - 8 * n) : 0;
    w0 = LoadPart(name, std::min<size_t>(8, n));
    w1 = n > 8 ? LoadPart(name + 8, n - 8) : 0;
    // Padding bytes sit above the name's bytes, so a borrow from them cannot
    // flag a byte of the name.
    if ((((w0 - kLow) & ~w0 & kHigh & mask0) | ((w1 - kLow) & ~w1 & kHigh & mask1)) != 0) return false;
    const uint64_t letters0 = LetterBits(w0), letters1 = LetterBits(w1);
    lower0 = w0 | letters0;
    lower1 = w1 | letters1;
    fold0 = ~letters0;
    fold1 = ~letters1;
    length = size;
    return true;
  }
  // 2: the same bytes, 1: the same but for case, 0: different.
  [[gnu::always_inline]] int Compare(const TZQDataItemName& own) const {
    static_assert(sizeof(TZQDataItemName::FStaticName) >= 2 * sizeof(uint64_t));
    if (own.FLength != length) return 0;
    uint64_t o0, o1;
    if (own.FName.empty()) {
      o0 = Load<uint64_t>(own.FStaticName) & mask0;
      o1 = Load<uint64_t>(own.FStaticName + 8) & mask1;
    } else {
      const auto n = static_cast<size_t>(length);
      o0 = LoadPart(own.FName.data(), std::min<size_t>(8, n));
      o1 = n > 8 ? LoadPart(own.FName.data() + 8, n - 8) : 0;
    }
    const uint64_t d0 = o0 ^ w0, d1 = o1 ^ w1;
    if ((d0 | d1) == 0) return 2;
    return ((d0 & fold0) | (d1 & fold1)) == 0 ? 1 : 0;
  }
};

[[gnu::always_inline]] inline int32_t TZQDataNameIndex::FindShort(const TZQDataItem* items,
                                                                  const TShortName& query) const {
  const uint32_t hash = ShortHash(query.lower0, query.lower1, query.length);
  const size_t mask = slots_.size() - 1;
  int32_t exact = -1, folded = -1;
  for (size_t pos = hash & mask; slots_[pos].index >= 0; pos = (pos + 1) & mask) {
    const Slot slot = slots_[pos];
    if ((slot.hash & ~kShared) != hash) continue;
    const int same = query.Compare(items[slot.index].FName);
    if (same == 0) continue;
    if (!(slot.hash & kShared)) return slot.index;  // the only item of this folded name
    if (same == 2) {
      if (exact < 0 || slot.index < exact) exact = slot.index;
    } else if (folded < 0 || slot.index < folded) {
      folded = slot.index;
    }
  }
  return exact >= 0 ? exact : folded;
}

int32_t TZQDataNameIndex::Find(const TZQDataItem* items, int32_t count, const char* name, int32_t length) {
  if (indexed_.load(std::memory_order_acquire) != count) CatchUp(items, count);
  if (TShortName query; query.Set(name, length)) return FindShort(items, query);
  return FindAny(items, name, length);
}

int32_t TZQDataNameIndex::FindShortLinear(const TZQDataItem* items, int32_t count, const char* name,
                                          int32_t length) {
  // Only names of the same length compare equal, in either pass: no other
  // look at the name before one is found.
  int32_t first = 0;
  while (first < count && items[first].FName.FLength != length) ++first;
  if (first == count) return -1;
  TShortName query;
  if (!query.Set(name, length)) return kNotShort;
  int32_t folded = -1;
  for (int32_t i = first; i < count; ++i) {
    const int same = query.Compare(items[i].FName);
    if (same == 2) return i;
    if (same == 1 && folded < 0) folded = i;
  }
  return folded;
}

int32_t TZQDataNameIndex::FindAny(const TZQDataItem* items, const char* name, int32_t length) const {
  const uint32_t hash = NameHash(name, length);
  const size_t mask = slots_.size() - 1;
  int32_t exact = -1, folded = -1;
  // Every item of the same folded name lies in this run of slots, in any order.
  for (size_t pos = hash & mask; slots_[pos].index >= 0; pos = (pos + 1) & mask) {
    const Slot slot = slots_[pos];
    if ((slot.hash & ~kShared) != hash) continue;
    const bool shared = slot.hash & kShared;
    const TZQDataItemName& own = items[slot.index].FName;
    if (NameEqual(own, name, length, false)) {
      if (!shared) return slot.index;  // the only item of this folded name
      if (exact < 0 || slot.index < exact) exact = slot.index;
    } else if ((folded < 0 || slot.index < folded) && NameEqual(own, name, length, true)) {
      if (!shared) return length > 256 ? -1 : slot.index;
      folded = slot.index;
    }
  }
  if (exact >= 0) return exact;
  return length > 256 ? -1 : folded;
}

// The changes below come from the container's writers, which never run
// beside its readers.

void TZQDataNameIndex::Deleting(const TZQDataItemName& name, int32_t index) {
  const int32_t indexed = indexed_.load(std::memory_order_relaxed);
  if (index >= indexed) return;
  Erase(NameHash(name), index);
  for (Slot& slot : slots_)
    if (slot.index > index) --slot.index;
  indexed_.store(indexed - 1, std::memory_order_relaxed);
}

void TZQDataNameIndex::Renaming(const TZQDataItemName& oldName, int32_t index) {
  if (index < indexed_.load(std::memory_order_relaxed)) Erase(NameHash(oldName), index);
}

void TZQDataNameIndex::Renamed(const TZQDataItem* items, int32_t index) {
  if (index < indexed_.load(std::memory_order_relaxed)) Insert(items, index);
}

void TZQDataNameIndex::Reset() {
  if (indexed_.load(std::memory_order_relaxed) == 0) return;
  std::fill(slots_.begin(), slots_.end(), Slot{0, -1});
  indexed_.store(0, std::memory_order_relaxed);
}

void TZQDataNameIndex::Release() {
  std::vector<Slot>().swap(slots_);
  indexed_.store(0, std::memory_order_relaxed);
}

// A mark, once set, stays until the index is rebuilt: a stale one only
// makes look-ups of that name scan the whole run.
void TZQDataNameIndex::Insert(const TZQDataItem* items, int32_t index) {
  const TZQDataItemName& name = items[index].FName;
  uint32_t hash = NameHash(name);
  const size_t mask = slots_.size() - 1;
  size_t pos = hash & mask;
  for (; slots_[pos].index >= 0; pos = (pos + 1) & mask) {
    Slot& other = slots_[pos];
    if ((other.hash & ~kShared) == hash &&
        NameEqual(items[other.index].FName, name.Data(), name.FLength, true)) {
      other.hash |= kShared;
      hash |= kShared;
    }
  }
  slots_[pos] = {hash, index};
}

void TZQDataNameIndex::Place(Slot slot) {
  const size_t mask = slots_.size() - 1;
  size_t pos = slot.hash & ~kShared & mask;
  while (slots_[pos].index >= 0) pos = (pos + 1) & mask;
  slots_[pos] = slot;
}

// Backward-shift deletion keeps every run of slots unbroken, so look-ups need
// no tombstones.
void TZQDataNameIndex::Erase(uint32_t hash, int32_t index) {
  const size_t mask = slots_.size() - 1;
  hash &= ~kShared;
  size_t hole = hash & mask;
  while (slots_[hole].index != index) hole = (hole + 1) & mask;
  for (size_t next = (hole + 1) & mask; slots_[next].index >= 0; next = (next + 1) & mask) {
    const size_t home = slots_[next].hash & ~kShared & mask;
    // The slot may move back into the hole unless its home lies after the
    // hole, cyclically up to its own place.
    const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = {0, -1};
}

void TZQDataNameIndex::Rehash(size_t size) {
  std::vector<Slot> old(size, Slot{0, -1});
  old.swap(slots_);
  for (const Slot& slot : old)
    if (slot.index >= 0) Place(slot);
}

}  // namespace duzudora
