// The file form of CData: count-prefixed lists of six value kinds, doubles
// narrowed to 32 bits. Input is outside bytes: every read is checked against
// the limit.
#include <cstring>
#include <limits>

#include "main/lib/base/cdata/byte_io.h"
#include "main/lib/base/cdata/cdata.h"

namespace zqlib {
namespace {

// Writes a CData tree as count-prefixed lists and reads such bytes back. Writing takes two passes
// over the same tree: FileFormSize64 measures and refuses what cannot be stored, then
// WriteFileFormUnchecked emits bytes without further checks, so both must skip and size elements
// alike. Reading goes through ReadFileForm into ReadFileFormList, which calls itself for nested
// nodes, moves one shared cursor forward and keeps what it had appended before a stop.
constexpr const char* kSource = "main/lib/base/cdata/cdata_file_form.cpp";

// File-form type number of a CData type, -1 when it has no file form.
int FileType(uint16_t type) {
  switch (type) {
    case CData::kBool:
      return 0;
    case CData::kInt:
      return 1;
    case CData::kDouble:
      return 2;
    case CData::kString:
      return 3;
    case CData::kByteArray:
      return 4;
    case CData::kNode:
      return 5;
    default:
      return -1;
  }
}

using byte_io::Load;
using byte_io::Store;

}  // namespace

// Four bytes hold the count, and each item adds a type byte, a key length byte, the key text and
// its value. One int under a two-byte key gives 4 + 2 + 2 + 4 = 12. The sum is kept in 64 bits so
// that GetFileFormSize can see an excess instead of a wrapped number.
uint64_t CData::FileFormSize64() const {
  uint64_t size = 4;
  for (size_t i = 0; i < elements_.size(); ++i) {
    const Value& v = elements_[i].value;
    const int type = FileType(v.GetType());
    if (type < 0) continue;
    const size_t n = KeyText(i).size();
    // The key length is stored in one byte; 256 would be written as 0 and the reader would take
    // key text for a value.
    if (n > 255) {
      throw ConstructException(
          "Key text longer than 255 bytes: " + std::string(KeyText(i).substr(0, 32)) + "...",
          "GetFileFormSize", kSource, __LINE__);
    }
    size += 2 + n;
    switch (type) {
      case 0:
      case 1:
      case 2:
        size += 4;
        break;
      case 3:
        size += 4 + v.GetString().size();
        break;
      case 4:
        size += 4 + (v.GetByteArray() ? v.GetByteArray()->size() : 0);
        break;
      case 5:
        size += v.GetNode() ? v.GetNode()->FileFormSize64() : 4;
        break;
    }
  }
  return size;
}

uint32_t CData::GetFileFormSize() const {
  const uint64_t size = FileFormSize64();
  // The whole image adds a two-byte head; keep that inside 32 bits as well.
  if (size > std::numeric_limits<uint32_t>::max() - 2u) {
    throw ConstructException("File form size " + std::to_string(size) + " does not fit in 32 bits",
                             "GetFileFormSize", kSource, __LINE__);
  }
  return static_cast<uint32_t>(size);
}

// The caller's buffer must hold GetFileFormSize() bytes; the result points just past the last one
// written. Checking here once covers the whole tree, so the recursion does not measure each
// subtree again.
uint8_t* CData::WriteFileForm(uint8_t* cursor) const {
  GetFileFormSize();  // refuses before a byte is written
  return WriteFileFormUnchecked(cursor);
}

uint8_t* CData::WriteFileFormUnchecked(uint8_t* p) const {
  uint32_t count = 0;
  // The count leads the list, so it is taken before any item is written. It leaves out elements
  // without a file form, since the reader would look for an item for each one counted.
  for (const Element& e : elements_) count += FileType(e.value.GetType()) >= 0;
  p = Store(p, count);
  for (size_t i = 0; i < elements_.size(); ++i) {
    const Value& v = elements_[i].value;
    const int type = FileType(v.GetType());
    if (type < 0) continue;
    const std::string_view key = KeyText(i);
    *p++ = static_cast<uint8_t>(type);
    *p++ = static_cast<uint8_t>(key.size());
    if (!key.empty()) std::memcpy(p, key.data(), key.size());
    p += key.size();
    switch (type) {
      case 0:
        p = Store<int32_t>(p, v.GetBool() ? 1 : 0);
        break;
      case 1:
        p = Store<int32_t>(p, v.GetInt());
        break;
      case 2:
        // Precision is lost here: 0.1 reads back as about 0.100000001.
        p = Store<float>(p, static_cast<float>(v.GetDouble()));
        break;
      case 3: {
        const std::string& s = v.GetString();
        p = Store(p, static_cast<uint32_t>(s.size()));
        if (!s.empty()) std::memcpy(p, s.data(), s.size());
        p += s.size();
        break;
      }
      case 4: {
        const ByteArray* a = v.GetByteArray();
        const size_t n = a ? a->size() : 0;
        p = Store(p, static_cast<uint32_t>(n));
        if (n) std::memcpy(p, a->data(), n);
        p += n;
        break;
      }
      case 5:
        // A null child is written as a zero count and so reads back as an empty node.
        p = v.GetNode() ? v.GetNode()->WriteFileFormUnchecked(p) : Store<uint32_t>(p, 0);
        break;
    }
  }
  return p;
}

// The caller has already taken the count from the bytes, and cursor stands on the first item. The
// answer is true even after a stop; only status tells the difference. A zero count is complete
// even with a null cursor.
bool CData::ReadFileForm(uint32_t count, const uint8_t*& cursor, uint32_t limit, ReadStatus* status) {
  Clear();
  bool stopped = false;
  if (count != 0) {
    if (cursor == nullptr) {
      stopped = true;
    } else {
      ReadFileFormList(count, cursor, cursor + limit, 0, stopped);
    }
  }
  if (status) *status = stopped ? ReadStatus::kStopped : ReadStatus::kComplete;
  return true;
}

void CData::ReadFileFormList(uint32_t count, const uint8_t*& p, const uint8_t* end, int depth,
                             bool& stopped) {
  for (uint32_t read = 0; read < count; ++read) {
    // At most one byte left: no item fits (the limit rule of the format).
    if (end - p < 2) {
      stopped = true;
      return;
    }
    const uint8_t type = p[0];
    const size_t n = p[1];
    // Whatever its type, an item has at least four bytes after the key: a value, a length or a
    // count. With a two-byte key, 8 bytes must remain. This one test covers the loads of key and
    // word below.
    if (type > 5 || static_cast<size_t>(end - p) < 2 + n + 4) {
      stopped = true;
      return;
    }
    const std::string_view keyText(reinterpret_cast<const char*>(p + 2), n);
    const uint8_t* value = p + 2 + n;
    const uint32_t word = Load<uint32_t>(value);
    const size_t rest = static_cast<size_t>(end - (value + 4));
    switch (type) {
      case 0:
        AppendUnderKeyText(keyText, Value::FromBool(word != 0));
        break;
      case 1:
        AppendUnderKeyText(keyText, Value::FromInt(static_cast<int32_t>(word)));
        break;
      case 2:
        AppendUnderKeyText(keyText, Value::FromDouble(Load<float>(value)));
        break;
      case 3:
      case 4:
        // The length is compared with the bytes left, not added to the pointer first, so a huge
        // length cannot form an address beyond the limit.
        if (word > rest) {
          stopped = true;
          return;
        }
        if (type == 3) {
          AppendUnderKeyText(keyText,
                             Value::FromString(std::string(reinterpret_cast<const char*>(value + 4), word)));
        } else {
          AppendUnderKeyText(keyText,
                             Value::FromByteArray(std::make_unique<ByteArray>(value + 4, value + 4 + word)));
        }
        p = value + 4 + word;
        break;
      case 5: {
        // Bounds the recursion, so deeply nested input cannot use up the stack.
        if (depth >= kMaxReadDepth) {
          stopped = true;
          return;
        }
        auto child = std::make_unique<CData>();
        // Taken before the move, which leaves child null.
        CData* node = child.get();
        AppendUnderKeyText(keyText, Value::FromNode(std::move(child)));
        p = value + 4;
        if (word != 0) node->ReadFileFormList(word, p, end, depth + 1, stopped);
        break;
      }
    }
    // Strings, byte arrays and nodes have already moved p past their contents.
    if (type <= 2) p = value + 4;
    // The limit rule: stop at the last byte inside the limit.
    if (end - p < 2) {
      // Running out of bytes is a stop only when items are still owed: with count 3 and the limit
      // reached after the second item, read is 1 and 1 + 1 < 3.
      if (read + 1 < count) stopped = true;
      return;
    }
  }
}

}  // namespace zqlib
