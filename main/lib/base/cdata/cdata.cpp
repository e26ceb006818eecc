/*
 * Stores typed values in an ordered element list and finds them by token or key text. A Value is a
 * tagged union whose payload is copied, moved and destroyed by CopyFrom, MoveFrom and Clear. The
 * Add methods wrap their argument in a Value, and Append puts it at the end of the list and into
 * the index, if there is one. The index starts with a text search on a large node, then serves
 * token searches too. Keys refer to local names by number, so names must keep their places while
 * elements use them.
 */
#include "main/lib/base/cdata/cdata.h"

#include <cstring>

namespace zqlib {

// ---------------------------------------------------------------- CBinData

CBinData::CBinData() : holder(std::make_shared<std::vector<uint8_t>>()), buffer(holder.get()) {}

CBinData::CBinData(std::vector<uint8_t> bytes)
    : holder(std::make_shared<std::vector<uint8_t>>(std::move(bytes))), buffer(holder.get()) {}

// An offset at or past the end means no bytes: of 10 bytes, start 4 gives the fifth byte and a
// Size of 6, start 10 gives null and 0.
const uint8_t* CBinData::Data() const noexcept {
  if (!buffer || start >= buffer->size()) return nullptr;
  return buffer->data() + start;
}

// The same test as in Data, which also keeps the unsigned subtraction from wrapping.
size_t CBinData::Size() const noexcept {
  if (!buffer || start >= buffer->size()) return 0;
  return buffer->size() - static_cast<size_t>(start);
}

// ----------------------------------------------------------- CDataException

CDataException::CDataException(std::string_view keyText) {
  DebugBreakpoint();
  Format("Unknown token: " + std::string(keyText));
}

CDataException::CDataException(uint64_t position) {
  DebugBreakpoint();
  Format("Unknown index: " + std::to_string(position));
}

// ------------------------------------------------------------------- Index

// Hash multimap from key hash to element position. Each bucket is a chain in
// which a new entry goes in front, so a walk meets the most recent first.
class CData::Index {
 public:
  // The bucket count is a power of two, so that hash & (count - 1) picks a bucket; asking for 76
  // gives 128. A head of -1 is an empty chain.
  explicit Index(size_t minBuckets) {
    size_t n = 8;
    while (n < minBuckets) n *= 2;
    heads_.assign(n, -1);
  }

  void Insert(uint64_t hash, int32_t position) {
    // Entries never outnumber buckets: with 8 buckets, the ninth entry doubles them first. This
    // must precede taking head, since Grow reallocates heads_ and would leave the reference
    // dangling.
    if (entries_.size() + 1 > heads_.size()) Grow();
    const int32_t at = static_cast<int32_t>(entries_.size());
    int32_t& head = heads_[hash & (heads_.size() - 1)];
    entries_.push_back({hash, position, head});
    head = at;
  }

  // Calls match(position) for every entry of this hash, most recent first,
  // until it answers true; returns that position or -1.
  template <typename Match>
  int32_t FindFirst(uint64_t hash, Match&& match) const {
    for (int32_t e = heads_[hash & (heads_.size() - 1)]; e >= 0; e = entries_[e].next) {
      // Different hashes can share a bucket, and different keys can share a hash, so both tests
      // are needed.
      if (entries_[e].hash == hash && match(entries_[e].position)) return entries_[e].position;
    }
    return -1;
  }

 private:
  // next is the number of the following entry in the same bucket, or -1. Numbers, unlike pointers,
  // survive reallocation and a plain copy of the Index.
  struct Entry {
    uint64_t hash;
    int32_t position;
    int32_t next;
  };

  void Grow() {
    heads_.assign(heads_.size() * 2, -1);
    // Relinking in insertion order keeps the most recent entry in front.
    for (size_t i = 0; i < entries_.size(); ++i) {
      int32_t& head = heads_[entries_[i].hash & (heads_.size() - 1)];
      entries_[i].next = head;
      head = static_cast<int32_t>(i);
    }
  }

  std::vector<int32_t> heads_;
  std::vector<Entry> entries_;
};

// ------------------------------------------------------------------- Value

void CData::Value::Clear() noexcept {
  // The strings and the shared_ptr live inside the union, so their destructors are called by hand.
  // The other owned payloads are heap objects and may be null; deleting a node takes its subtree
  // along.
  switch (type_) {
    case kString:
      u_.str.~basic_string();
      break;
    case kWideString:
      u_.wstr.~basic_string();
      break;
    case kByteArray:
      delete u_.bytes;
      break;
    case kShortArray:
      delete u_.shorts;
      break;
    case kGuid:
      delete u_.guid;
      break;
    case kBinData:
      u_.bin.~shared_ptr();
      break;
    case kNode:
      delete u_.node;
      break;
    default:
      break;
  }
  type_ = kEmpty;
  u_.i64 = 0;
}

// Expects this value to hold no payload, as nothing is freed here. Copies are deep, child nodes
// included, except that binary data shares its CBinData with the source.
void CData::Value::CopyFrom(const Value& other) {
  switch (other.type_) {
    case kString:
      new (&u_.str) std::string(other.u_.str);
      break;
    case kWideString:
      new (&u_.wstr) std::u16string(other.u_.wstr);
      break;
    case kByteArray:
      u_.bytes = other.u_.bytes ? new ByteArray(*other.u_.bytes) : nullptr;
      break;
    case kShortArray:
      u_.shorts = other.u_.shorts ? new ShortArray(*other.u_.shorts) : nullptr;
      break;
    case kGuid:
      u_.guid = other.u_.guid ? new CGuid(*other.u_.guid) : nullptr;
      break;
    case kBinData:
      new (&u_.bin) std::shared_ptr<CBinData>(other.u_.bin);
      break;
    case kNode:
      u_.node = other.u_.node ? new CData(*other.u_.node) : nullptr;
      break;
    default:
      u_.i64 = other.u_.i64;  // every inline kind fits in the 64-bit member
      break;
  }
  // Set last: if an allocation above throws, the value is still tagged empty.
  type_ = other.type_;
}

// Expects an empty target too. Heap pointers are nulled in the source so that the final Clear does
// not delete them; a moved-from string or shared_ptr is still an object, and that Clear destroys
// it.
void CData::Value::MoveFrom(Value& other) noexcept {
  switch (other.type_) {
    case kString:
      new (&u_.str) std::string(std::move(other.u_.str));
      break;
    case kWideString:
      new (&u_.wstr) std::u16string(std::move(other.u_.wstr));
      break;
    case kBinData:
      new (&u_.bin) std::shared_ptr<CBinData>(std::move(other.u_.bin));
      break;
    case kByteArray:
      u_.bytes = other.u_.bytes;
      other.u_.bytes = nullptr;
      break;
    case kShortArray:
      u_.shorts = other.u_.shorts;
      other.u_.shorts = nullptr;
      break;
    case kGuid:
      u_.guid = other.u_.guid;
      other.u_.guid = nullptr;
      break;
    case kNode:
      u_.node = other.u_.node;
      other.u_.node = nullptr;
      break;
    default:
      u_.i64 = other.u_.i64;
      break;
  }
  type_ = other.type_;
  other.Clear();
}

CData::Value::Value(const Value& other) : type_(kEmpty) { CopyFrom(other); }

CData::Value::Value(Value&& other) noexcept : type_(kEmpty) { MoveFrom(other); }

CData::Value& CData::Value::operator=(const Value& other) {
  if (this != &other) {
    // Copying before Clear also matters when other lies inside the node this value owns.
    Value copy(other);  // a failed copy leaves this value as it was
    Clear();
    MoveFrom(copy);
  }
  return *this;
}

CData::Value& CData::Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    Clear();
    MoveFrom(other);
  }
  return *this;
}

CData::Value CData::Value::FromBool(bool v) {
  Value r;
  r.u_.i64 = 0;
  r.u_.b = v;
  r.type_ = kBool;
  return r;
}

CData::Value CData::Value::FromByte(uint8_t v) {
  Value r;
  r.u_.i64 = 0;
  r.u_.u8 = v;
  r.type_ = kByte;
  return r;
}

// Copies and moves carry all eight bytes, so those outside the small member are zero. For -2 the
// payload is FE FF and six zero bytes, and only GetShort reads -2 back.
CData::Value CData::Value::FromShort(int16_t v) {
  Value r;
  r.u_.i64 = 0;
  r.u_.i16 = v;
  r.type_ = kShort;
  return r;
}

CData::Value CData::Value::FromInt(int32_t v) {
  Value r;
  r.u_.i64 = 0;
  r.u_.i32 = v;
  r.type_ = kInt;
  return r;
}

CData::Value CData::Value::FromInt64(int64_t v) {
  Value r;
  r.u_.i64 = v;
  r.type_ = kInt64;
  return r;
}

CData::Value CData::Value::FromDouble(double v) {
  Value r;
  r.u_.d = v;
  r.type_ = kDouble;
  return r;
}

CData::Value CData::Value::FromString(std::string v) {
  Value r;
  // No string lives in the union yet, so it is constructed in place; assignment would need an
  // existing one.
  new (&r.u_.str) std::string(std::move(v));
  r.type_ = kString;
  return r;
}

CData::Value CData::Value::FromWideString(std::u16string v) {
  Value r;
  new (&r.u_.wstr) std::u16string(std::move(v));
  r.type_ = kWideString;
  return r;
}

// Takes ownership. A null pointer still gives a kByteArray value, whose GetByteArray then returns
// null.
CData::Value CData::Value::FromByteArray(std::unique_ptr<ByteArray> v) {
  Value r;
  r.u_.bytes = v.release();
  r.type_ = kByteArray;
  return r;
}

CData::Value CData::Value::FromShortArray(std::unique_ptr<ShortArray> v) {
  Value r;
  r.u_.shorts = v.release();
  r.type_ = kShortArray;
  return r;
}

CData::Value CData::Value::FromGuid(std::unique_ptr<CGuid> v) {
  Value r;
  r.u_.guid = v.release();
  r.type_ = kGuid;
  return r;
}

CData::Value CData::Value::FromTime(int64_t v) {
  Value r;
  r.u_.i64 = v;
  r.type_ = kTime;
  return r;
}

CData::Value CData::Value::FromBinData(std::shared_ptr<CBinData> v) {
  Value r;
  new (&r.u_.bin) std::shared_ptr<CBinData>(std::move(v));
  r.type_ = kBinData;
  return r;
}

CData::Value CData::Value::FromNode(std::unique_ptr<CData> v) {
  Value r;
  r.u_.node = v.release();
  r.type_ = kNode;
  return r;
}

int CData::Value::AddTo(CData& target, const char* name, Token token) const {
  if (type_ == kEmpty) return 0;
  // The copy is made before the append, so this value may itself be an element of target, whose
  // list can move in memory as it grows.
  target.AppendKeyed(name, token, Value(*this));
  return 0;
}

// -------------------------------------------------------------------- CData

CData::CData() { elements_.reserve(16); }

CData::CData(size_t capacity) { elements_.reserve(capacity); }

// Keys hold name numbers and the index holds positions, so both stay right in the copy because
// names and elements keep their order.
CData::CData(const CData& other) : localNames_(other.localNames_) {
  elements_.reserve(other.elements_.size());
  for (const Element& e : other.elements_) elements_.push_back({e.key, Value(e.value)});
  if (other.index_) index_ = std::make_unique<Index>(*other.index_);
}

CData::CData(CData&& other) noexcept
    : elements_(std::move(other.elements_)),
      localNames_(std::move(other.localNames_)),
      index_(std::move(other.index_)) {
  other.elements_.clear();
  other.localNames_.clear();
}

CData& CData::operator=(const CData& other) {
  // The full copy comes first, so a failed allocation leaves this node unchanged, and other may be
  // a node inside this one.
  if (this != &other) *this = CData(other);
  return *this;
}

CData& CData::operator=(CData&& other) noexcept {
  if (this != &other) {
    // Take the other's contents first, then let the old ones go with the
    // temporaries (a tree moved into its own child stays valid this way).
    std::vector<Element> elements = std::move(other.elements_);
    std::vector<std::string> names = std::move(other.localNames_);
    std::unique_ptr<Index> index = std::move(other.index_);
    other.elements_.clear();
    other.localNames_.clear();
    elements_.swap(elements);
    localNames_.swap(names);
    index_.swap(index);
  }
  return *this;
}

CData::~CData() = default;

void CData::Clear() noexcept {
  index_.reset();
  elements_.clear();
  localNames_.clear();
}

// Key 0 must not be passed. A local key is the sign bit plus a number: the third name has number
// 2, and masking gives 2 back. A token's stored hash has to equal TextHash of its name, or
// FindByName would miss it in the index.
uint64_t CData::KeyHash(int64_t key) const noexcept {
  if (key > 0) return TokenTable::At(static_cast<Token>(key)).hash;
  const std::string& name = localNames_[static_cast<size_t>(key & ~kLocalNameKey)];
  return TextHash(name.data(), name.size());
}

// A local name's view points into localNames_, so it must not be kept while names are added or
// cleared.
std::string_view CData::KeyText(size_t position) const noexcept {
  const int64_t key = elements_[position].key;
  if (key > 0) return TokenTable::Text(static_cast<Token>(key));
  if (key < 0) return localNames_[static_cast<size_t>(key & ~kLocalNameKey)];
  return {};
}

// The element goes in first, since the index stores its position. Elements without key stay out of
// the index.
void CData::Append(int64_t key, Value&& value) {
  elements_.push_back({key, std::move(value)});
  if (key != 0 && index_) index_->Insert(KeyHash(key), static_cast<int32_t>(elements_.size() - 1));
}

// Each call adds its own name, even if the same text is already there.
void CData::AppendUnderName(std::string name, Value&& value) {
  const int64_t key = static_cast<int64_t>(localNames_.size()) | kLocalNameKey;
  localNames_.push_back(std::move(name));
  try {
    Append(key, std::move(value));
  } catch (...) {
    localNames_.pop_back();  // a name only stays together with its element
    throw;
  }
}

// A non-empty name wins over the token and becomes a local name even if the vocabulary has that
// text. FindByName finds such an element, Find by token does not.
void CData::AppendKeyed(const char* name, Token token, Value&& value) {
  if (name == nullptr) {
    Append(token, std::move(value));
  } else if (*name == '\0') {
    Append(0, std::move(value));
  } else {
    AppendUnderName(name, std::move(value));
  }
}

void CData::AppendUnderKeyText(std::string_view keyText, Value&& value) {
  if (keyText.empty()) {
    Append(0, std::move(value));
    return;
  }
  const Token id = TokenTable::Lookup(keyText);
  if (id > 0) {
    Append(id, std::move(value));
  } else {
    AppendUnderName(std::string(keyText), std::move(value));
  }
}

void CData::AddBool(Token token, bool v) { Append(token, Value::FromBool(v)); }
void CData::AddByte(Token token, uint8_t v) { Append(token, Value::FromByte(v)); }
void CData::AddShort(Token token, int16_t v) { Append(token, Value::FromShort(v)); }
void CData::AddInt(Token token, int32_t v) { Append(token, Value::FromInt(v)); }
void CData::AddInt64(Token token, int64_t v) { Append(token, Value::FromInt64(v)); }
void CData::AddDouble(Token token, double v) { Append(token, Value::FromDouble(v)); }
void CData::AddString(Token token, std::string_view v) { Append(token, Value::FromString(std::string(v))); }
// Null is stored as an empty string, not as an empty value.
void CData::AddCString(Token token, const char* v) { Append(token, Value::FromString(v ? v : "")); }
void CData::AddWideString(Token token, std::u16string_view v) {
  Append(token, Value::FromWideString(std::u16string(v)));
}
void CData::AddByteArray(Token token, std::unique_ptr<ByteArray> v) {
  Append(token, Value::FromByteArray(std::move(v)));
}
void CData::AddShortArray(Token token, std::unique_ptr<ShortArray> v) {
  Append(token, Value::FromShortArray(std::move(v)));
}
void CData::AddGuid(Token token, std::unique_ptr<CGuid> v) { Append(token, Value::FromGuid(std::move(v))); }
void CData::AddTime(Token token, int64_t v) { Append(token, Value::FromTime(v)); }
void CData::AddBinData(Token token, std::shared_ptr<CBinData> v) {
  Append(token, Value::FromBinData(std::move(v)));
}

// Among several elements with this token only the one Find picks is replaced. Key and position
// stay, so the index needs no change.
size_t CData::Set(Token token, Value&& value) {
  const int32_t pos = Find(token);
  if (pos >= 0) {
    elements_[static_cast<size_t>(pos)].value = std::move(value);
    return static_cast<size_t>(pos);
  }
  Append(token, std::move(value));
  return elements_.size() - 1;
}

CData& CData::AddNode(Token token) { return AddNode(token, std::make_unique<CData>()); }

CData& CData::AddNode(Token token, CData&& tree) {
  auto child = std::make_unique<CData>(0);
  *child = std::move(tree);
  return AddNode(token, std::move(child));
}

// node must not be null, as it is dereferenced for the result. The child is its own heap object,
// so the reference survives growth of this list and ends when the element is replaced or removed.
CData& CData::AddNode(Token token, std::unique_ptr<CData> node) {
  CData* child = node.get();
  Append(token, Value::FromNode(std::move(node)));
  return *child;
}

int CData::AddNamedString(const std::string& v, const char* name, Token token) {
  AppendKeyed(name, token, Value::FromString(v));
  return 0;
}

int CData::AddNamedWideString(const std::u16string& v, const char* name, Token token) {
  AppendKeyed(name, token, Value::FromWideString(v));
  return 0;
}

int CData::AddNamedByteArray(const ByteArray& v, const char* name, Token token) {
  AppendKeyed(name, token, Value::FromByteArray(std::make_unique<ByteArray>(v)));
  return 0;
}

int CData::AddNamedShortArray(const ShortArray& v, const char* name, Token token) {
  AppendKeyed(name, token, Value::FromShortArray(std::make_unique<ShortArray>(v)));
  return 0;
}

int CData::AddNamedBinData(const std::shared_ptr<CBinData>& v, const char* name, Token token) {
  AppendKeyed(name, token, Value::FromBinData(v));
  return 0;
}

// The deep copy is complete before the append, so v may be this node itself.
int CData::AddNamedNode(const CData& v, const char* name, Token token) {
  AppendKeyed(name, token, Value::FromNode(std::make_unique<CData>(v)));
  return 0;
}

// Compares keys, so a local name spelled like the token does not match. If the token is at 2 and
// 7, the scan gives 2, while the index meets the newest first and gives 7.
int32_t CData::Find(Token token) const {
  if (token <= 0) return -1;
  const int64_t key = token;
  if (index_) {
    return index_->FindFirst(TokenTable::At(token).hash,
                             [&](int32_t pos) { return elements_[static_cast<size_t>(pos)].key == key; });
  }
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].key == key) return static_cast<int32_t>(i);
  }
  return -1;
}

// A kNode element with a null payload counts as found here, while GetNode throws for it.
int32_t CData::FindNode(Token token) const {
  const int32_t pos = Find(token);
  if (pos < 0 || static_cast<size_t>(pos) >= elements_.size()) return -1;
  return elements_[static_cast<size_t>(pos)].value.GetType() == kNode ? pos : -1;
}

// Entering by rising position gives the same chain order as inserting at each append. 51 elements
// ask for 76 buckets and get 128. The old index is replaced only once the new one is complete.
void CData::BuildIndex() {
  auto index = std::make_unique<Index>(3 * elements_.size() / 2);
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].key != 0) index->Insert(KeyHash(elements_[i].key), static_cast<int32_t>(i));
  }
  index_ = std::move(index);
}

// The first text search on 51 or more elements builds the index; later removals rebuild it but do
// not drop it.
int32_t CData::FindByName(std::string_view name) {
  if (!index_ && elements_.size() > kIndexThreshold) BuildIndex();
  if (index_) {
    return index_->FindFirst(TextHash(name),
                             [&](int32_t pos) { return KeyText(static_cast<size_t>(pos)) == name; });
  }
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (KeyText(i) == name) return static_cast<int32_t>(i);
  }
  return -1;
}

const CData& CData::GetNode(Token token) const {
  const int32_t pos = Find(token);
  if (pos >= 0) {
    const Value& v = elements_[static_cast<size_t>(pos)].value;
    if (v.GetType() == kNode && v.GetNode()) return *v.GetNode();
  }
  // The table is asked only for tokens in its range; others are reported with empty text.
  throw CDataException(token >= 0 && token < TokenTable::kCount ? TokenTable::Text(token)
                                                                : std::string_view());
}

const CData& CData::GetNodeAt(uint64_t position) const {
  if (position < elements_.size()) {
    const Value& v = elements_[static_cast<size_t>(position)].value;
    if (v.GetType() == kNode && v.GetNode()) return *v.GetNode();
  }
  throw CDataException(position);
}

std::string CData::GetStringAt(uint64_t position, const std::string& def) const {
  if (position < elements_.size() && elements_[static_cast<size_t>(position)].value.GetType() == kString) {
    return elements_[static_cast<size_t>(position)].value.GetString();
  }
  return def;
}

// A value of another type counts as absent: a kWideString gives def.
std::string CData::GetString(Token token, const std::string& def) const {
  const int32_t pos = Find(token);
  if (pos >= 0 && elements_[static_cast<size_t>(pos)].value.GetType() == kString) {
    return elements_[static_cast<size_t>(pos)].value.GetString();
  }
  return def;
}

int32_t CData::GetInt(Token token, int32_t def) const {
  const int32_t pos = Find(token);
  if (pos >= 0 && elements_[static_cast<size_t>(pos)].value.GetType() == kInt) {
    return elements_[static_cast<size_t>(pos)].value.GetInt();
  }
  return def;
}

double CData::GetDouble(Token token, double def) const {
  const int32_t pos = Find(token);
  if (pos >= 0 && elements_[static_cast<size_t>(pos)].value.GetType() == kDouble) {
    return elements_[static_cast<size_t>(pos)].value.GetDouble();
  }
  return def;
}

// A position past the end is ignored. The element's local name stays, since erasing it would shift
// the numbers held in other keys.
void CData::RemoveAt(size_t position) {
  if (position >= elements_.size()) return;
  elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(position));
  // Index entries are in position order, so rebuilding equals taking the
  // entry out and lowering the later positions by one.
  if (index_) BuildIndex();
}

}  // namespace zqlib
