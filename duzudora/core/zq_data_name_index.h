#pragma once
// A hash index over a ZQData container's item names. It answers exactly what
// the linear search answers: the first item whose name matches exactly, else
// the first that matches ASCII case-insensitively (only for names of at most
// 256 bytes), names compared up to a zero byte. Items appended since the last
// look-up are indexed on the next one; the container reports deletions and
// renames of indexed items and drops the index when it reorders or clears.
// Look-ups may run on several threads at once, as the linear search may: the
// catching up is done under a lock and published before the index is read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace duzudora {

struct TZQDataItem;
struct TZQDataItemName;

class TZQDataNameIndex {
 public:
  // Below this count the linear search is as fast, and no index is kept.
  static constexpr int32_t kMinCount = 12;

  // The item the linear search would find among items[0, count), or -1.
  int32_t Find(const TZQDataItem* items, int32_t count, const char* name, int32_t length);
  // The linear search itself for a name of 1 to 16 bytes without a zero
  // byte, in one pass over the items; kNotShort for any other name.
  static constexpr int32_t kNotShort = -2;
  static int32_t FindShortLinear(const TZQDataItem* items, int32_t count, const char* name, int32_t length);
  // Item `index` is about to leave; the items after it move down by one.
  void Deleting(const TZQDataItemName& name, int32_t index);
  // Item `index` changes its name: Renaming with the old name before the
  // change, Renamed with the new one after it.
  void Renaming(const TZQDataItemName& oldName, int32_t index);
  void Renamed(const TZQDataItem* items, int32_t index);
  // The order or content changed wholesale: index again from the first item.
  void Reset();
  // Reset and give the memory back.
  void Release();

 private:
  struct Slot {
    uint32_t hash;  // with kShared when another item has the same folded name
    int32_t index;  // -1: empty
  };
  static constexpr uint32_t kShared = 0x80000000u;
  // Places item `index` and marks the items whose folded name it shares.
  void Insert(const TZQDataItem* items, int32_t index);
  void Place(Slot slot);
  void Erase(uint32_t hash, int32_t index);
  void Rehash(size_t size);

  void CatchUp(const TZQDataItem* items, int32_t count);
  struct TShortName;
  int32_t FindShort(const TZQDataItem* items, const TShortName& query) const;
  // Find for any other name, once the index is caught up; kept out of line.
  [[gnu::noinline]] int32_t FindAny(const TZQDataItem* items, const char* name, int32_t length) const;

  std::vector<Slot> slots_;          // open addressing, linear probing, at most a quarter full
  std::atomic<int32_t> indexed_{0};  // items [0, indexed_) are in slots_
  std::mutex catchUp_;
};

}  // namespace duzudora
