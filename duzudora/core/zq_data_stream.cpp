// ZQData's stream form: the checked load, the save, and the byte and memory
// forms over them.
#include "duzudora/core/zq_data.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data_pool.h"
#include "duzudora/core/zq_data_stream.h"
#include "duzudora/core/zq_var_array.h"

namespace duzudora {

using enum TZQDataType;

namespace zq_data_form {

void ReadExact(TStream& stream, void* buffer, int64_t count, const char* text) {
  if (count > 0 && stream.Read(buffer, static_cast<int32_t>(count)) != count) throw EZQDataException(text);
}

}  // namespace zq_data_form

using namespace zq_data_form;

// --- stream form ---

namespace {

constexpr char kLetters[] = "B12IQFDTSWG*AX@";
constexpr const char* kLoadInvalid = "TZQData.LoadFromStream: Invalid stream format";
constexpr const char* kCheckInvalid = "TZQData.TestLoadFromStreamAndGetSize: Invalid stream format";

constexpr auto kTypeOfLetter = [] {
  std::array<TZQDataType, 256> types{};
  types.fill(dtUnknown);
  for (uint8_t i = 0; i < 15; ++i) types[static_cast<uint8_t>(kLetters[i])] = static_cast<TZQDataType>(i);
  return types;
}();

TZQDataType TypeOfLetter(uint8_t letter) { return kTypeOfLetter[letter]; }

// The string of type S the variant holds, else a new empty one in it.
template <typename S, typename V>
S& HeldOrNew(V& ref) {
  if (auto* held = std::get_if<S>(&ref)) return *held;
  return ref.template emplace<S>();
}

// An item of an earlier load made ready for the next: the fields as a new
// item has them, the value's string or nested container left for the reader
// to reuse.
void ResetForReload(TZQDataItem& item) {
  item.FName.FLength = 0;
  item.FName.FName.clear();
  TZQDataValue& value = item.FValue;
  value.FType = dtBoolean;
  value.FArrayType = dtBoolean;
  value.FUnknownTypeFlag = 0;
  std::memset(value.FRaw, 0, sizeof value.FRaw);
}

// Whether a load keeps the nested container of this name packed.
bool FilterSelects(bool leavePacked, const TZQDataLoadFromStreamPackedFilter& filter, int32_t level,
                   const char* name, size_t length) {
  if (!leavePacked || level < 0 || static_cast<size_t>(level) >= filter.size()) return false;
  const std::string& entry = filter[static_cast<size_t>(level)];
  return entry == "?" || (entry.size() >= length && std::memcmp(entry.data(), name, length) == 0);
}

}  // namespace

int32_t TZQData::CheckList(TStream& stream, int64_t end, int32_t depth) {
  const int32_t start = stream.Position();
  for (;;) {
    const auto letter = ReadValue<uint8_t>(stream, kCheckInvalid);
    if (letter == 0) break;
    const auto nameLength = ReadValue<uint8_t>(stream, kCheckInvalid);
    if (nameLength > end - stream.Position()) throw EZQDataException(kCheckInvalid);
    stream.Seek(nameLength, soFromCurrent);
    const auto length = ReadValue<int32_t>(stream, kCheckInvalid);
    const int32_t valueStart = stream.Position();
    if (length < 0 || length > end - valueStart) throw EZQDataException(kCheckInvalid);
    if (letter == '@') {
      if (depth >= kZQDataMaxDepth) throw EZQDataException(kCheckInvalid);
      CheckList(stream, end, depth + 1);
    } else {
      stream.Seek(length, soFromCurrent);
    }
    if (stream.Position() != int64_t{valueStart} + length) throw EZQDataException(kCheckInvalid);
  }
  return stream.Position() - start;
}

int32_t TZQData::TestLoadFromStreamAndGetSize(TStream& stream) { return CheckList(stream, stream.Size(), 0); }

namespace {

// Where a load reads from: any stream, followed byte by byte, or a buffer read
// in place with one bounds check per field and strings built straight from
// it. The few forms read through a stream (variant arrays, the structure
// checks) get the stream at the source's position and hand it back.
class TStreamSource {
 public:
  explicit TStreamSource(TStream& stream) : stream_(stream), position_(stream.Position()) {}
  int64_t Position() const { return position_; }
  void Read(void* buffer, int64_t count) {
    ReadExact(stream_, buffer, count, kLoadInvalid);
    position_ += count;
  }
  template <typename T>
  T Get() {
    T value;
    Read(&value, sizeof value);
    return value;
  }
  template <typename S>
  void ReadInto(S& text, int64_t bytes) {
    text.resize(static_cast<size_t>(bytes) / sizeof(typename S::value_type));
    Read(text.data(), bytes);
  }
  template <typename V>
  void EmplaceString(V& ref, int64_t bytes) {
    ReadInto(HeldOrNew<std::string>(ref), bytes);
  }
  // The next count bytes, read into scratch.
  const char* Name(char* scratch, int64_t count) {
    Read(scratch, count);
    return scratch;
  }
  int32_t CountHint(int64_t) const { return 0; }
  int64_t LimitHints(int64_t) { return 0; }
  TStream& Stream() { return stream_; }
  void Resync() { position_ = stream_.Position(); }

 private:
  TStream& stream_;
  int64_t position_;
};

class TBufferSource {
 public:
  TBufferSource(const void* data, int32_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size), stream_(data, size) {}
  int64_t Position() const { return position_; }
  const uint8_t* Take(int64_t count) {
    if (count > size_ - position_) throw EZQDataException(kLoadInvalid);
    const uint8_t* at = data_ + position_;
    position_ += count;
    return at;
  }
  void Read(void* buffer, int64_t count) {
    const uint8_t* at = Take(count);
    if (count > 0) std::memcpy(buffer, at, static_cast<size_t>(count));
  }
  template <typename T>
  T Get() {
    T value;
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  template <typename S>
  void ReadInto(S& text, int64_t bytes) {
    const uint8_t* at = Take(bytes);
    text.resize(static_cast<size_t>(bytes) / sizeof(typename S::value_type));
    if (bytes > 0) std::memcpy(text.data(), at, static_cast<size_t>(bytes));
  }
  // A string value built straight from the buffer, in the memory of the
  // string the value held before, if any.
  template <typename V>
  void EmplaceString(V& ref, int64_t bytes) {
    const auto* at = reinterpret_cast<const char*>(Take(bytes));
    if (auto* held = std::get_if<std::string>(&ref))
      held->assign(at, static_cast<size_t>(bytes));
    else
      ref.template emplace<std::string>(at, static_cast<size_t>(bytes));
  }
  // The next count bytes, in place.
  const char* Name(char*, int64_t count) { return reinterpret_cast<const char*>(Take(count)); }
  // The items of the list from `at`, counted by their lengths, so that the
  // list is allocated once; a broken list is left to the load to refuse.
  // The count covers only the bytes of the enclosing value: the hints of
  // nested lists then share the input instead of each promising all of it.
  int32_t CountHint(int64_t at) const {
    int32_t count = 0;
    for (; count < kZQDataMaxCount && at + 6 <= hintEnd_ && data_[at] != 0; ++count) {
      at += 2 + data_[at + 1];
      if (at + 4 > hintEnd_) break;
      int32_t length;
      std::memcpy(&length, data_ + at, 4);
      if (length < 0) break;
      at += 4 + int64_t{length};
    }
    return count;
  }
  // Hints count no item past `end` until the previous limit, returned, is
  // put back.
  int64_t LimitHints(int64_t end) { return std::exchange(hintEnd_, std::clamp<int64_t>(end, 0, size_)); }
  TStream& Stream() {
    stream_.Seek(static_cast<int32_t>(position_), soFromBeginning);
    return stream_;
  }
  void Resync() { position_ = stream_.Position(); }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
  int64_t hintEnd_ = size_;
  TZQStaticBufferStream stream_;
};

}  // namespace

void TZQData::LoadFromStream(TStream& stream, bool leavePacked,
                             const TZQDataLoadFromStreamPackedFilter& filter, int32_t filterLevel) {
  TStreamSource source(stream);
  LoadList(source, stream.Size(), leavePacked, filter, filterLevel, 0);
}

void TZQData::LoadAt(const void* data, int32_t size) {
  TBufferSource source(data, size);
  LoadList(source, size, false, {}, 0, 0);
}

template <class Source>
void TZQData::LoadList(Source& source, int64_t end, bool leavePacked,
                       const TZQDataLoadFromStreamPackedFilter& filter, int32_t level, int32_t depth) {
  const bool keepPacked = leavePacked && level >= 0 && filter.size() == static_cast<size_t>(level);
  // On the default heap the load writes over the items of the last one in
  // place: their strings keep their memory and their nested containers that
  // nobody else holds are loaded again, so a refill of the same shape takes
  // no memory. Elsewhere (private heaps count their blocks) the old items go
  // first, and those nested containers serve again in their order: a
  // container given back to its pool and taken again costs several locked
  // instructions, a reused one none.
  const bool overwrite = keepsList_ && !keepPacked;
  TZQDataDynArray spare;
  int32_t old = 0;  // items [count_, old) are the last load's, still to be overwritten
  if (overwrite) {
    DropPacked();
    nameIndex_.Reset();
    old = count_;
    count_ = 0;
  } else {
    if (!keepPacked) spare = TakeSpareChildren();
    Clear();
  }
  try {
    if (keepPacked) {
      TStream& stream = source.Stream();
      const int32_t start = stream.Position();
      const int32_t size = CheckList(stream, end, depth);
      stream.Seek(start, soFromBeginning);
      TZQHeapMem bytes(Heap(), size);
      ReadExact(stream, bytes.FPtr, size, kLoadInvalid);
      source.Resync();
      Lock();
      packedBytes_ = std::move(bytes);
      packed_.store(true, std::memory_order_release);
      Unlock();
      return;
    }
    char nameBuffer[256];
    for (;;) {
      const int64_t itemStart = source.Position();
      const auto letter = source.template Get<uint8_t>();
      if (letter == 0) break;
      const auto nameLength = source.template Get<uint8_t>();
      if (nameLength > end - source.Position()) throw EZQDataException(kLoadInvalid);
      const char* name = source.Name(nameBuffer, nameLength);
      const auto length = source.template Get<int32_t>();
      const int64_t valueStart = source.Position();
      if (length < 0 || length > end - valueStart) throw EZQDataException(kLoadInvalid);

      const TZQDataType type = TypeOfLetter(letter);
      TZQDataItem* next;
      if (count_ < old) {
        next = &list_[count_++];
        ResetForReload(*next);
      } else {
        // The kept array first, then room for the rest of the list at once
        // (counted by the item lengths; a broken list is refused below).
        if (count_ == capacity_) {
          if (allocated_ > capacity_)
            capacity_ = allocated_;
          else if (const int32_t hint = source.CountHint(itemStart); hint > 0)
            SetCapacity(std::min(count_ + hint, kZQDataMaxCount));
        }
        next = count_ < capacity_ ? new (&list_[count_++]) TZQDataItem : &Append();
      }
      TZQDataItem& item = *next;
      if (nameLength > 0) item.FName.SetShortName(name, nameLength);
      TZQDataValue& value = item.FValue;
      if (const int32_t width = FixedWidth(type); width > 0) {
        if (length != width) throw EZQDataException(kLoadInvalid);
        if (value.FRef.index() != 0) value.FRef = std::monostate{};
        source.Read(value.FRaw, width);
        value.FType = type;
        continue;
      }
      switch (type) {
        case dtString: {
          source.EmplaceString(value.FRef, length);
          value.FType = dtString;
          break;
        }
        case dtText: {
          if (length % 2 != 0) throw EZQDataException(kLoadInvalid);
          source.ReadInto(HeldOrNew<std::u16string>(value.FRef), length);
          value.FType = dtText;
          break;
        }
        case dtArray: {
          if (length < 1) throw EZQDataException(kLoadInvalid);
          const auto elementLetter = source.template Get<uint8_t>();
          std::string bytes;
          if (elementLetter == '1' || elementLetter == '2') {
            if (elementLetter == '2' && (length - 1) % 2 != 0) throw EZQDataException(kLoadInvalid);
            source.ReadInto(bytes, length - 1);
            value.FType = dtArray;
            value.FArrayType = elementLetter == '1' ? dtInt8 : dtInt16;
            value.FRef = std::move(bytes);
          } else {
            source.ReadInto(bytes, length - 1);
            value.SetUnknown('*', static_cast<char>(elementLetter) + bytes);
          }
          break;
        }
        case dtVarArray: {
          auto array = std::make_shared<TVarRecDynArrayVariantType>();
          array->LoadFromStream(source.Stream());
          source.Resync();
          value.SetVarArray(std::move(array));
          break;
        }
        case dtRawData: {
          if (depth >= kZQDataMaxDepth) throw EZQDataException(kLoadInvalid);
          const int32_t listSize =
              CheckList(source.Stream(), end, depth + 1);  // the embedded list is dropped
          source.Resync();
          const int32_t size = length - listSize;
          if (size < 0) throw EZQDataException(kLoadInvalid);
          value.FRef = std::monostate{};  // a block of the last load goes back first, to serve again
          IZQMemPtr mem = MemPool()->GetZQMem(size);
          source.Read(mem->GetMemory(), size);
          value.SetRawData(std::move(mem), nullptr);
          break;
        }
        case dtZQData: {
          if (depth >= kZQDataMaxDepth) throw EZQDataException(kLoadInvalid);
          TZQData* nested = SpareChild(value);
          if (nested) {
            value.FType = dtZQData;
          } else {
            IZQDataPtr child;
            if (spare.empty()) {
              child = NewData();
            } else {
              child = std::move(spare.back());
              spare.pop_back();
            }
            nested = static_cast<TZQData*>(child.get());
            value.SetZQData(std::move(child), nullptr);
          }
          const int64_t outerHints = source.LimitHints(valueStart + length);
          if (FilterSelects(leavePacked, filter, level, item.FName.Data(), nameLength))
            nested->LoadList(source, end, true, filter, level + 1, depth + 1);
          else
            nested->LoadList(source, end, false, {}, 0, depth + 1);
          source.LimitHints(outerHints);
          break;
        }
        default: {
          std::string bytes;
          source.ReadInto(bytes, length);
          value.SetUnknown(letter, std::move(bytes));
          break;
        }
      }
      if (source.Position() != valueStart + length) throw EZQDataException(kLoadInvalid);
    }
    for (int32_t i = count_; i < old; ++i) list_[i].~TZQDataItem();
    if (overwrite) capacity_ = count_;  // the rest of the array stays kept, as after a clear
  } catch (...) {
    for (int32_t i = count_; i < old; ++i) list_[i].~TZQDataItem();
    Clear();
    throw;
  }
}

TZQDataDynArray TZQData::TakeSpareChildren() {
  TZQDataDynArray spare;
  for (int32_t i = count_ - 1; i >= 0; --i) {
    TZQDataValue& value = list_[i].FValue;
    if (value.FType == dtZQData && SpareChild(value))
      spare.push_back(std::move(std::get<IZQDataPtr>(value.FRef)));
  }
  return spare;
}

TZQData* TZQData::SpareChild(TZQDataValue& value) const {
  auto* child = std::get_if<IZQDataPtr>(&value.FRef);
  if (!child || !*child || child->use_count() != 1 || typeid(**child) != typeid(TZQData) ||
      static_cast<TZQData*>(child->get())->pool_ != pool_)
    return nullptr;
  std::atomic_thread_fence(std::memory_order_acquire);  // after the last holder's release
  return static_cast<TZQData*>(child->get());
}

void TZQData::LoadFromBuffer(const void* data, int32_t count) { LoadAt(data, data ? std::max(count, 0) : 0); }

void TZQData::LoadFromString(const std::string& bytes) {
  LoadFromBuffer(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
}

void TZQData::LoadFromBytes(std::span<const uint8_t> bytes) {
  LoadFromBuffer(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
}

void TZQData::LoadFromZQMem(const IZQMemPtr& mem) {
  if (mem)
    LoadFromBuffer(mem->GetMemory(), mem->GetSize());
  else
    LoadFromBuffer(nullptr, 0);
}

namespace {
[[noreturn]] void RaiseNameTooLong(int32_t length) {
  throw EZQDataException("TZQData.SaveToStream: Name too long (" + std::to_string(length) +
                         " bytes, at most 255)");
}

// The value's stream size, the fixed-size values' and strings' without a call.
inline int32_t ValueSize(const TZQDataValue& value) {
  if (const int32_t width = FixedWidth(value.FType); width > 0) return width;
  if (value.FType == dtString) {
    if (const auto* s = std::get_if<std::string>(&value.FRef)) return static_cast<int32_t>(s->size());
  } else if (value.FType == dtText) {
    if (const auto* s = std::get_if<std::u16string>(&value.FRef)) return static_cast<int32_t>(2 * s->size());
  }
  return value.GetSize();
}

// The nested container of a dtZQData value, without a call.
inline TZQData* Nested(const TZQDataValue& value) {
  const auto* p = std::get_if<IZQDataPtr>(&value.FRef);
  return p ? static_cast<TZQData*>(p->get()) : nullptr;
}

// The bytes of a dtString, dtArray or dtUnknown value, without a call.
inline const std::string& HeldBytes(const TZQDataValue& value) {
  const auto* s = std::get_if<std::string>(&value.FRef);
  return s ? *s : value.Bytes();
}
}  // namespace

void TZQData::CheckNamesForSave() {
  for (int32_t i = 0; i < count_; ++i) {
    const TZQDataItem& item = list_[i];
    if (item.FName.FLength > 255) RaiseNameTooLong(item.FName.FLength);
    if (item.FValue.FType == dtZQData && item.FValue.ZQData()) {
      auto* nested = static_cast<TZQData*>(item.FValue.ZQData().get());
      if (!nested->IsPacked()) nested->CheckNamesForSave();
    }
  }
}

// GetStreamSize and CheckNamesForSave in one walk, in the same order: the
// same size, and the same first name refused. A kept (packed) container
// answers its size and has no names to check.
int32_t TZQData::SizeForSave() {
  if (int32_t packedSize = 0; packed_.load(std::memory_order_acquire) && PackedSize(packedSize))
    return packedSize;
  int64_t size = 1;
  for (int32_t i = 0; i < count_; ++i) {
    const TZQDataItem& item = list_[i];
    if (item.FName.FLength > 255) RaiseNameTooLong(item.FName.FLength);
    int32_t valueSize;
    if (item.FValue.FType == dtZQData) {
      TZQData* nested = Nested(item.FValue);
      valueSize = nested ? nested->SizeForSave() : 1;
    } else {
      valueSize = ValueSize(item.FValue);
    }
    if (valueSize >= 0) size += 6 + item.FName.FLength + valueSize;
  }
  return static_cast<int32_t>(size);
}

namespace {

// Letter, name length, name (a short one copied whole), value length and a
// fixed-size value.
constexpr size_t kHeaderRoom = 2 + 255 + 4 + 16;

// Where a save writes to: any seekable stream, or a byte string appended to
// (large values go straight in, small fields through a staging buffer; no
// byte is written twice but the patched nested lengths).
class TStreamSink {
 public:
  explicit TStreamSink(TStream& stream) : stream_(stream) {}
  int64_t Position() { return stream_.Position(); }
  void Write(const void* data, int64_t count) { stream_.WriteBuffer(data, static_cast<int32_t>(count)); }
  // Room for an item header, written once committed.
  uint8_t* Claim() { return header_; }
  void Commit(int64_t count) { Write(header_, count); }
  void Patch(int64_t at, int32_t value) {
    const int32_t end = stream_.Position();
    stream_.Seek(static_cast<int32_t>(at), soFromBeginning);
    stream_.WriteBuffer(&value, 4);
    stream_.Seek(end, soFromBeginning);
  }

 private:
  TStream& stream_;
  uint8_t header_[kHeaderRoom];
};

template <class Bytes>
class TAppendSink {
 public:
  TAppendSink(Bytes& out, size_t expected) : out_(out) { out_.reserve(expected); }
  int64_t Position() const { return static_cast<int64_t>(out_.size() + staged_); }
  void Write(const void* data, int64_t count) {
    const auto n = static_cast<size_t>(count);
    if (n == 0) return;  // an empty block has no memory to copy from
    if (n <= sizeof stage_ - staged_) {
      std::memcpy(stage_ + staged_, data, n);
      staged_ += n;
      return;
    }
    Flush();
    if (n < sizeof stage_ / 2) {
      std::memcpy(stage_, data, n);
      staged_ = n;
      return;
    }
    const auto* p = static_cast<const typename Bytes::value_type*>(data);
    out_.insert(out_.end(), p, p + n);
  }
  // Room for an item header straight in the staging buffer; whole blocks
  // are copied in, so short copies need no call.
  uint8_t* Claim() {
    if (kHeaderRoom > sizeof stage_ - staged_) Flush();
    return stage_ + staged_;
  }
  void Commit(int64_t count) { staged_ += static_cast<size_t>(count); }
  void Patch(int64_t at, int32_t value) {
    const auto offset = static_cast<size_t>(at);
    for (size_t i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
      if (offset + i < out_.size())
        out_[offset + i] = static_cast<typename Bytes::value_type>(byte);
      else
        stage_[offset + i - out_.size()] = byte;
    }
  }
  void Flush() {
    const auto* p = reinterpret_cast<const typename Bytes::value_type*>(stage_);
    out_.insert(out_.end(), p, p + staged_);
    staged_ = 0;
  }

 private:
  Bytes& out_;
  uint8_t stage_[4096];
  size_t staged_ = 0;
};

}  // namespace

void TZQData::SaveToStream(TStream& stream) {
  if (!IsPacked()) CheckNamesForSave();
  TStreamSink sink(stream);
  WriteSelf(sink);
}

template <class Sink>
void TZQData::WriteSelf(Sink& sink) {
  if (packed_.load(std::memory_order_acquire)) {
    Lock();
    if (packed_.load() && !packing_) {
      try {
        sink.Write(packedBytes_.FPtr, packedBytes_.FSize);
      } catch (...) {
        Unlock();
        throw;
      }
      Unlock();
      return;
    }
    Unlock();
  }
  WriteItems(sink);
}

template <class Sink>
void TZQData::WriteItems(Sink& sink) {
  for (int32_t i = 0; i < count_; ++i) {
    const TZQDataItem& item = list_[i];
    const TZQDataValue& value = item.FValue;
    if (value.FType == dtUnknown && value.FUnknownTypeFlag == 0) continue;
    const auto nameLength = static_cast<uint8_t>(item.FName.FLength);
    uint8_t* header = sink.Claim();
    header[0] = value.FType == dtUnknown ? value.FUnknownTypeFlag
                                         : static_cast<uint8_t>(kLetters[static_cast<size_t>(value.FType)]);
    header[1] = nameLength;
    if (item.FName.IsStatic())
      std::memcpy(header + 2, item.FName.FStaticName, sizeof item.FName.FStaticName);  // a fixed copy
    else
      std::memcpy(header + 2, item.FName.Data(), nameLength);
    const int32_t lengthAt = 2 + nameLength;
    if (value.FType == dtZQData) {
      // The nested length is patched in once the nested list is written.
      std::memset(header + lengthAt, 0, 4);
      sink.Commit(lengthAt + 4);
      const int64_t valueStart = sink.Position();
      if (TZQData* nested = Nested(value)) {
        nested->WriteSelf(sink);
      } else {
        const uint8_t terminator = 0;
        sink.Write(&terminator, 1);
      }
      sink.Patch(valueStart - 4, static_cast<int32_t>(sink.Position() - valueStart));
      continue;
    }
    if (const int32_t width = FixedWidth(value.FType); width > 0) {
      // Header and value in one piece.
      std::memcpy(header + lengthAt, &width, 4);
      std::memcpy(header + lengthAt + 4, value.FRaw, sizeof value.FRaw);
      sink.Commit(lengthAt + 4 + width);
      continue;
    }
    const int32_t length = ValueSize(value);
    std::memcpy(header + lengthAt, &length, 4);
    sink.Commit(lengthAt + 4);
    switch (value.FType) {
      case dtString:
      case dtUnknown:
        sink.Write(HeldBytes(value).data(), length);
        break;
      case dtText:
        sink.Write(value.Text().data(), length);
        break;
      case dtArray: {
        const auto elementLetter = static_cast<uint8_t>(value.FArrayType == dtInt16 ? '2' : '1');
        sink.Write(&elementLetter, 1);
        sink.Write(value.Bytes().data(), length - 1);
        break;
      }
      case dtVarArray: {
        // The variant array writes itself to a stream.
        TZQByteStream bytes;
        if (value.VarArray())
          value.VarArray()->SaveToStream(bytes);
        else
          TVarRecDynArrayVariantType().SaveToStream(bytes);
        sink.Write(bytes.Bytes().data(), static_cast<int64_t>(bytes.Bytes().size()));
        break;
      }
      case dtRawData: {
        const uint8_t emptyList = 0;
        sink.Write(&emptyList, 1);
        if (value.RawData()) sink.Write(value.RawData()->GetMemory(), length - 1);
        break;
      }
      default:
        break;
    }
  }
  const uint8_t terminator = 0;
  sink.Write(&terminator, 1);
}

template <class Bytes>
Bytes TZQData::SaveToContainer() {
  Bytes bytes;
  const int32_t size = SizeForSave();
  TAppendSink<Bytes> sink(bytes, static_cast<size_t>(size));
  WriteSelf(sink);
  sink.Flush();
  return bytes;
}

std::string TZQData::SaveToString() { return SaveToContainer<std::string>(); }

TBytes TZQData::SaveToBytes() { return SaveToContainer<TBytes>(); }

IZQMemPtr TZQData::SaveToZQMem() {
  IZQMemPtr mem = MemPool()->GetZQMem(GetStreamSize());
  TZQStaticBufferStream stream(mem->GetMemory(), mem->GetSize());
  SaveToStream(stream);
  return mem;
}

IZQDataPtr LoadZQDataFromStream(TStream& stream, const IZQDataPoolPtr& pool, bool leavePacked,
                                const TZQDataLoadFromStreamPackedFilter& filter) {
  IZQDataPtr data = CreateZQData(pool);
  data->LoadFromStream(stream, leavePacked, filter, 0);
  return data;
}

}  // namespace duzudora
