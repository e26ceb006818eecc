// The tagged binary format of CData: the byte form in which configuration
// blobs and results cross the library boundary. Input is outside bytes: every
// read is checked against the buffer and the enclosing item.
#include <array>
#include <cstring>
#include <limits>

#include "main/lib/base/cdata/byte_io.h"
#include "main/lib/base/cdata/cdata.h"

namespace zqlib {
namespace {

// Writes a CData tree as a list of tagged items closed by a zero byte, and reads it back. An item
// is a tag letter, a key length byte, the key text, a 32-bit value length and the value; a nested
// node's value is itself such a list. WriteTagged first measures the tree through TaggedSize64,
// which refuses what does not fit, and then writes unchecked, so the two walks must agree byte for
// byte. ReadTagged clears the node and lets ReadTaggedList append items until the closing zero or
// the first malformed header.
constexpr const char* kSource = "main/lib/base/cdata/cdata_tagged.cpp";
constexpr uint64_t kMaxPlainValue = 16u * 1024 * 1024;  // 16 MiB, inclusive
constexpr size_t kMaxKeyText = 255;

// Indexed by the tag byte itself, so a lookup needs no range check. Letters not set here stay 0,
// which has to equal kEmpty for ReadTaggedList to stop at an unknown tag.
constexpr std::array<uint16_t, 256> BuildTagTypes() {
  std::array<uint16_t, 256> t{};
  t['B'] = CData::kBool;
  t['1'] = CData::kByte;
  t['2'] = CData::kShort;
  t['I'] = CData::kInt;
  t['Q'] = CData::kInt64;
  t['F'] = CData::kDouble;
  t['T'] = CData::kTime;
  t['G'] = CData::kGuid;
  t['S'] = CData::kString;
  t['W'] = CData::kWideString;
  t['*'] = CData::kByteArray;  // or kShortArray, by the element letter
  t['X'] = CData::kBinData;
  t['@'] = CData::kNode;
  return t;
}
constexpr std::array<uint16_t, 256> kTagTypes = BuildTagTypes();

// The fixed value size of a tag, 0 for sized ones.
constexpr uint32_t FixedSize(uint8_t tag) {
  switch (tag) {
    case 'B':
    case '1':
      return 1;
    case '2':
      return 2;
    case 'I':
      return 4;
    case 'Q':
    case 'F':
    case 'T':
      return 8;
    case 'G':
      return 16;
    default:
      return 0;
  }
}

// Copied rather than read through a cast pointer, because the field follows key text of varying
// length and may be unaligned.
uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // little-endian host
  return v;
}

using byte_io::Load;
using byte_io::Store;

[[noreturn]] void Refuse(const std::string& text, const char* operation, int line) {
  throw ConstructException(text, operation, kSource, line);
}

// Value length L of one element, or nothing for a kind that is not written.
uint64_t ValueLength(const CData::Value& v) {
  switch (v.GetType()) {
    case CData::kBool:
    case CData::kByte:
      return 1;
    case CData::kShort:
      return 2;
    case CData::kInt:
      return 4;
    case CData::kInt64:
    case CData::kDouble:
    case CData::kTime:
      return 8;
    case CData::kGuid:
      return 16;
    case CData::kString:
      return v.GetString().size();
    case CData::kWideString:
      // Two bytes for each UTF-16 unit, so three units give 6.
      return 2 * uint64_t(v.GetWideString().size());
    case CData::kByteArray:
      // The extra byte is the element letter, which is written even for a null or empty array.
      return 1 + (v.GetByteArray() ? v.GetByteArray()->size() : 0);
    case CData::kShortArray:
      return 1 + 2 * uint64_t(v.GetShortArray() ? v.GetShortArray()->size() : 0);
    case CData::kBinData:
      // The extra byte is the zero that stands for an empty header list.
      return 1 + (v.GetBinData() ? v.GetBinData()->Size() : 0);
    default:
      return 0;
  }
}

}  // namespace

// Starts at 1 for the closing zero, so an empty node takes one byte. Each item adds 6 bytes of
// tag, key length and value length besides key and value: an int under a two-byte key gives 1 + 6
// + 2 + 4 = 13.
uint64_t CData::TaggedSize64() const {
  uint64_t size = 1;
  for (size_t i = 0; i < elements_.size(); ++i) {
    const Value& v = elements_[i].value;
    const uint16_t type = v.GetType();
    if (type == kEmpty) continue;
    const size_t n = KeyText(i).size();
    if (n > kMaxKeyText)
      Refuse("Key text longer than 255 bytes: " + std::string(KeyText(i).substr(0, 32)) + "...",
             "GetTaggedSize", __LINE__);
    // A child's size includes its own closing zero; a null child is sized as an empty list,
    // matching the single zero the writer puts out.
    const uint64_t length = type == kNode ? (v.GetNode() ? v.GetNode()->TaggedSize64() : 1) : ValueLength(v);
    size += 6 + n + length;
  }
  return size;
}

uint32_t CData::GetTaggedSize() const {
  const uint64_t size = TaggedSize64();
  // Each value length in the tree is smaller than the whole, so this one test also ensures that
  // the 32-bit length fields can hold their values.
  if (size > std::numeric_limits<uint32_t>::max()) {
    Refuse("Tagged size " + std::to_string(size) + " does not fit in 32 bits", "GetTaggedSize", __LINE__);
  }
  return static_cast<uint32_t>(size);
}

// The buffer must have room for GetTaggedSize() bytes; the result points just past the closing
// zero.
uint8_t* CData::WriteTagged(uint8_t* cursor) const {
  GetTaggedSize();  // refuses before a byte is written
  return WriteTaggedUnchecked(cursor);
}

uint8_t* CData::WriteTaggedUnchecked(uint8_t* p) const {
  for (size_t i = 0; i < elements_.size(); ++i) {
    const Value& v = elements_[i].value;
    const uint16_t type = v.GetType();
    uint8_t tag;
    switch (type) {
      case kBool:
        tag = 'B';
        break;
      case kByte:
        tag = '1';
        break;
      case kShort:
        tag = '2';
        break;
      case kInt:
        tag = 'I';
        break;
      case kInt64:
        tag = 'Q';
        break;
      case kDouble:
        tag = 'F';
        break;
      case kString:
        tag = 'S';
        break;
      case kWideString:
        tag = 'W';
        break;
      case kByteArray:
      case kShortArray:
        tag = '*';
        break;
      case kGuid:
        tag = 'G';
        break;
      case kTime:
        tag = 'T';
        break;
      case kBinData:
        tag = 'X';
        break;
      case kNode:
        tag = '@';
        break;
      default:
        // This continues the element loop, not just the switch, so neither tag nor key is written.
        continue;  // empty: not written
    }
    const std::string_view key = KeyText(i);
    *p++ = tag;
    *p++ = static_cast<uint8_t>(key.size());
    if (!key.empty()) std::memcpy(p, key.data(), key.size());
    p += key.size();
    // The length field is left open and filled in after the value, so a nested list need not be
    // measured again before it is written.
    uint8_t* lengthField = p;
    p += 4;
    switch (type) {
      case kBool:
        *p++ = v.GetBool() ? 1 : 0;
        break;
      case kByte:
        *p++ = v.GetByte();
        break;
      case kShort:
        p = Store(p, v.GetShort());
        break;
      case kInt:
        p = Store(p, v.GetInt());
        break;
      case kInt64:
        p = Store(p, v.GetInt64());
        break;
      case kDouble:
        p = Store(p, v.GetDouble());
        break;
      case kTime:
        p = Store(p, v.GetTime());
        break;
      case kGuid: {
        // A missing GUID is written as sixteen zero bytes, because the reader refuses a 'G' item
        // of another length.
        const CGuid g = v.GetGuid() ? *v.GetGuid() : CGuid();
        std::memcpy(p, g.Raw(), 16);
        p += 16;
        break;
      }
      case kString:
        if (!v.GetString().empty()) std::memcpy(p, v.GetString().data(), v.GetString().size());
        p += v.GetString().size();
        break;
      case kWideString: {
        const std::u16string& w = v.GetWideString();
        if (!w.empty()) std::memcpy(p, w.data(), 2 * w.size());
        p += 2 * w.size();
        break;
      }
      case kByteArray: {
        *p++ = '1';
        // A null array leaves only its letter, so it reads back as an empty array and not as null.
        if (const ByteArray* a = v.GetByteArray(); a && !a->empty()) {
          std::memcpy(p, a->data(), a->size());
          p += a->size();
        }
        break;
      }
      case kShortArray: {
        *p++ = '2';
        if (const ShortArray* a = v.GetShortArray(); a && !a->empty()) {
          std::memcpy(p, a->data(), 2 * a->size());
          p += 2 * a->size();
        }
        break;
      }
      case kBinData: {
        *p++ = 0;  // empty header list
        const CBinData* bin = v.GetBinData().get();
        if (bin && bin->Size()) {
          std::memcpy(p, bin->Data(), bin->Size());
          p += bin->Size();
        }
        break;
      }
      case kNode:
        if (v.GetNode()) {
          p = v.GetNode()->WriteTaggedUnchecked(p);
        } else {
          *p++ = 0;
        }
        break;
    }
    // The length does not count its own four bytes. For an empty child p stands 5 bytes past
    // lengthField, which gives 1.
    Store(lengthField, static_cast<uint32_t>(p - (lengthField + 4)));
  }
  *p++ = 0;
  return p;
}

// The old elements are dropped even when there is nothing to read. The answer is true after a stop
// as well, so a caller that needs the whole list must look at status.
bool CData::ReadTagged(const uint8_t* data, uint64_t length, uint16_t skipMask, ReadStatus* status) {
  Clear();
  bool stopped = false;
  if (data == nullptr || length == 0) {
    stopped = true;  // not even the closing zero
  } else {
    ReadTaggedList(data, length, skipMask, 0, stopped);
  }
  if (status) *status = stopped ? ReadStatus::kStopped : ReadStatus::kComplete;
  return true;
}

// Positions count from the start of this list, and a child receives just its own value as data, so
// it cannot read into its parent's later items.
void CData::ReadTaggedList(const uint8_t* data, uint64_t length, uint16_t skipMask, int depth,
                           bool& stopped) {
  uint64_t pos = 0;
  for (;;) {
    if (pos >= length) {
      stopped = true;
      return;
    }
    const uint8_t tag = data[pos];
    if (tag == 0) return;
    uint16_t type = kTagTypes[tag];
    if (type == kEmpty) {
      stopped = true;
      return;
    }
    // Header: tag, n, key text, L.
    if (length - pos < 2) {
      // pos is below length here, so the subtraction cannot wrap; the same holds for the tests
      // that follow, each relying on the one before it.
      stopped = true;
      return;
    }
    const uint64_t n = data[pos + 1];
    const uint64_t keyAt = pos + 2;
    // Covers the key text and the four length bytes together: a two-byte key needs 6 bytes from
    // keyAt.
    if (length - keyAt < n + 4) {
      stopped = true;
      return;
    }
    const uint64_t valueLength = LoadU32(data + keyAt + n);
    const uint64_t valueAt = keyAt + n + 4;
    if (valueLength > length - valueAt) {  // runs past the buffer or the enclosing item
      stopped = true;
      return;
    }
    // The cap holds for single values; nodes and binary data may be larger, limited just by the
    // bytes around them.
    if (valueLength > kMaxPlainValue && tag != '@' && tag != 'X') {
      stopped = true;
      return;
    }
    const uint32_t fixed = FixedSize(tag);
    // The loads below take the full width of their type without looking at valueLength, so an 'I'
    // item of length 1 has to be refused here.
    if (fixed && valueLength != fixed) {
      stopped = true;
      return;
    }
    const uint8_t* value = data + valueAt;
    // Byte and short arrays share one tag, so the element letter settles the type before the skip
    // test, which can then drop one kind and keep the other. Even an empty array has its letter,
    // hence length 0 is a stop.
    if (tag == '*') {
      if (valueLength == 0) {
        stopped = true;
        return;
      }
      if (value[0] == '1') {
        type = kByteArray;
      } else if (value[0] == '2') {
        type = kShortArray;
      } else {
        stopped = true;
        return;
      }
    }

    // An element is left out when its type shares a bit with the mask. Its header has been checked
    // by now, and reading goes on behind its value.
    if (!(type & skipMask)) {
      const std::string_view keyText(reinterpret_cast<const char*>(data + keyAt), n);
      Value item;
      switch (tag) {
        case 'B':
          item = Value::FromBool(value[0] != 0);
          break;
        case '1':
          item = Value::FromByte(value[0]);
          break;
        case '2':
          item = Value::FromShort(Load<int16_t>(value));
          break;
        case 'I':
          item = Value::FromInt(Load<int32_t>(value));
          break;
        case 'Q':
          item = Value::FromInt64(Load<int64_t>(value));
          break;
        case 'F':
          item = Value::FromDouble(Load<double>(value));
          break;
        case 'T':
          item = Value::FromTime(Load<int64_t>(value));
          break;
        case 'G': {
          auto g = std::make_unique<CGuid>();
          std::memcpy(g->Raw(), value, 16);
          item = Value::FromGuid(std::move(g));
          break;
        }
        case 'S':
          item = Value::FromString(std::string(reinterpret_cast<const char*>(value), valueLength));
          break;
        case 'W': {
          // An odd last byte is dropped: length 5 gives two units.
          std::u16string w(valueLength / 2, u'\0');
          if (!w.empty()) std::memcpy(w.data(), value, 2 * w.size());
          item = Value::FromWideString(std::move(w));
          break;
        }
        case '*':
          if (type == kByteArray) {
            item = Value::FromByteArray(std::make_unique<ByteArray>(value + 1, value + valueLength));
          } else {
            // One byte is the element letter and an odd last byte is ignored: length 6 gives (6 -
            // 1) / 2 = 2 shorts.
            auto a = std::make_unique<ShortArray>((valueLength - 1) / 2);
            if (!a->empty()) std::memcpy(a->data(), value + 1, 2 * a->size());
            item = Value::FromShortArray(std::move(a));
          }
          break;
        case 'X': {
          // Step over the header list; its items are neither checked nor kept.
          if (valueLength == 0) {
            stopped = true;
            return;
          }
          uint64_t h = 1;
          if (value[0] != 0) {
            uint64_t q = 0;
            do {
              if (valueLength - q < 2) {
                stopped = true;
                return;
              }
              const uint64_t hn = value[q + 1];
              if (valueLength - (q + 2) < hn + 4) {
                stopped = true;
                return;
              }
              // A header item takes its tag, key length, key text, length field and value: with hn
              // 1 and a value of 4 bytes, q moves on by 6 + 1 + 4 = 11. The sum is 64 bits wide,
              // so a large length cannot wrap q back to an earlier place, and the test after it
              // keeps the next subtraction from wrapping.
              q += 6 + hn + LoadU32(value + q + 2 + hn);
              if (q >= valueLength) {
                stopped = true;
                return;
              }
            } while (value[q] != 0);
            // The data starts behind the list's closing zero and may be empty, when that zero is
            // the last byte of the value.
            h = q + 1;
          }
          item = Value::FromBinData(
              std::make_shared<CBinData>(std::vector<uint8_t>(value + h, value + valueLength)));
          break;
        }
        case '@':
          // Bounds the recursion; the list ends here before a child is appended.
          if (depth >= kMaxReadDepth) {
            stopped = true;
            return;
          }
          break;
      }
      if (tag == '@') {
        // The child is appended first, then filled; a stop inside it ends
        // only its own list.
        auto child = std::make_unique<CData>();
        CData* node = child.get();
        AppendUnderKeyText(keyText, Value::FromNode(std::move(child)));
        // The mask is passed on as 0, so skipping applies to the top list alone and nested nodes
        // are read with all their types. Whatever the child made of its bytes, the parent goes on
        // from the declared length; stopped stays set for the final status.
        node->ReadTaggedList(value, valueLength, 0, depth + 1, stopped);
      } else {
        AppendUnderKeyText(keyText, std::move(item));
      }
    }

    pos = valueAt + valueLength;
    // The last byte of a list is not examined after an item: with length 14 and pos 13 the list
    // counts as complete whatever that byte holds.
    if (pos + 1 >= length) return;  // at the last byte or the end: done
  }
}

}  // namespace zqlib
