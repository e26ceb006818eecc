#pragma once
// CData: the library's tree of keyed, typed values. A node is an ordered list
// of elements; a key is a token of the fixed vocabulary, a local name kept by
// the node, or nothing. Large nodes searched by text get a hash index.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/lib/base/cdata/cguid.h"
#include "main/lib/base/cdata/token_table.h"
#include "main/lib/base/exception.h"

namespace zqlib {

class CData;

// The shared byte buffer held by binary-data values. Its bytes run from the
// start offset to the end of the vector; copies share the vector.
struct CBinData {
  CBinData();  // a new empty vector, offset 0
  explicit CBinData(std::vector<uint8_t> bytes);

  const uint8_t* Data() const noexcept;
  size_t Size() const noexcept;  // bytes from the start offset on

  std::shared_ptr<std::vector<uint8_t>> holder;
  std::vector<uint8_t>* buffer = nullptr;
  uint64_t start = 0;
};

class CData {
 public:
  enum Type : uint16_t {
    kEmpty = 0,
    kBool = 1,
    kByte = 2,
    kShort = 4,
    kInt = 8,
    kInt64 = 16,
    kDouble = 32,
    kString = 64,
    kWideString = 128,
    kByteArray = 256,
    kShortArray = 512,
    kGuid = 1024,
    kTime = 2048,
    kBinData = 4096,
    kNode = 8192,
  };
  using ByteArray = std::vector<uint8_t>;
  using ShortArray = std::vector<int16_t>;

  // Key with this bit set: the low bits index the node's local names.
  static constexpr int64_t kLocalNameKey = INT64_MIN;
  // Nodes of more elements than this get an index on their first search by text.
  static constexpr size_t kIndexThreshold = 50;

  class Value {
   public:
    Value() noexcept : type_(kEmpty) {}
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { Clear(); }

    static Value FromBool(bool v);
    static Value FromByte(uint8_t v);
    static Value FromShort(int16_t v);
    static Value FromInt(int32_t v);
    static Value FromInt64(int64_t v);
    static Value FromDouble(double v);
    static Value FromString(std::string v);
    static Value FromWideString(std::u16string v);
    static Value FromByteArray(std::unique_ptr<ByteArray> v);
    static Value FromShortArray(std::unique_ptr<ShortArray> v);
    static Value FromGuid(std::unique_ptr<CGuid> v);
    static Value FromTime(int64_t v);
    static Value FromBinData(std::shared_ptr<CBinData> v);
    static Value FromNode(std::unique_ptr<CData> v);

    // Frees the payload by its type and leaves the value empty.
    void Clear() noexcept;
    uint16_t GetType() const noexcept { return type_; }

    // Typed access; the value's type must be the one asked for.
    bool GetBool() const noexcept { return u_.b; }
    uint8_t GetByte() const noexcept { return u_.u8; }
    int16_t GetShort() const noexcept { return u_.i16; }
    int32_t GetInt() const noexcept { return u_.i32; }
    int64_t GetInt64() const noexcept { return u_.i64; }
    double GetDouble() const noexcept { return u_.d; }
    int64_t GetTime() const noexcept { return u_.i64; }
    const std::string& GetString() const noexcept { return u_.str; }
    std::string& GetString() noexcept { return u_.str; }
    const std::u16string& GetWideString() const noexcept { return u_.wstr; }
    std::u16string& GetWideString() noexcept { return u_.wstr; }
    ByteArray* GetByteArray() const noexcept { return u_.bytes; }
    ShortArray* GetShortArray() const noexcept { return u_.shorts; }
    CGuid* GetGuid() const noexcept { return u_.guid; }
    const std::shared_ptr<CBinData>& GetBinData() const noexcept { return u_.bin; }
    CData* GetNode() const noexcept { return u_.node; }

    // Appends a copy of this value to target: under the token when name is
    // null, under a new local name when it is non-empty, without key when it
    // is empty. An empty value adds nothing. Returns 0.
    int AddTo(CData& target, const char* name, Token token) const;

   private:
    void CopyFrom(const Value& other);
    void MoveFrom(Value& other) noexcept;

    union Payload {
      Payload() noexcept : i64(0) {}
      ~Payload() {}
      bool b;
      uint8_t u8;
      int16_t i16;
      int32_t i32;
      int64_t i64;
      double d;
      std::string str;
      std::u16string wstr;
      ByteArray* bytes;
      ShortArray* shorts;
      CGuid* guid;
      std::shared_ptr<CBinData> bin;
      CData* node;
    } u_;
    uint16_t type_;
  };

  struct Element {
    int64_t key;
    Value value;
  };

  CData();
  explicit CData(size_t capacity);
  CData(const CData& other);
  CData(CData&& other) noexcept;
  CData& operator=(const CData& other);
  CData& operator=(CData&& other) noexcept;
  ~CData();

  // Adding under a token (0: no key). None looks for an existing element.
  void AddBool(Token token, bool v);
  void AddByte(Token token, uint8_t v);
  void AddShort(Token token, int16_t v);
  void AddInt(Token token, int32_t v);
  void AddInt64(Token token, int64_t v);
  void AddDouble(Token token, double v);
  void AddString(Token token, std::string_view v);
  void AddCString(Token token, const char* v);
  void AddWideString(Token token, std::u16string_view v);
  void AddByteArray(Token token, std::unique_ptr<ByteArray> v);
  void AddShortArray(Token token, std::unique_ptr<ShortArray> v);
  void AddGuid(Token token, std::unique_ptr<CGuid> v);
  void AddTime(Token token, int64_t v);
  void AddBinData(Token token, std::shared_ptr<CBinData> v);
  CData& AddNode(Token token);
  CData& AddNode(Token token, CData&& tree);
  CData& AddNode(Token token, std::unique_ptr<CData> node);
  CData& AddOptionsNode() { return AddNode(kTokenOptions); }
  // Stores value under token (> 0): in place of the element Find gives, whose
  // old value is released and whose position stays, else appended.
  // Returns the element's position.
  size_t Set(Token token, Value&& value);

  // Adding under an optional text key (see Value::AddTo for the key choice).
  int AddNamedString(const std::string& v, const char* name, Token token);
  int AddNamedWideString(const std::u16string& v, const char* name, Token token);
  int AddNamedByteArray(const ByteArray& v, const char* name, Token token);
  int AddNamedShortArray(const ShortArray& v, const char* name, Token token);
  int AddNamedBinData(const std::shared_ptr<CBinData>& v, const char* name, Token token);
  int AddNamedNode(const CData& v, const char* name, Token token);

  // Finding: positions, -1 when absent. Token 0 is never found.
  int32_t Find(Token token) const;
  int32_t FindNode(Token token) const;
  int32_t FindOptionsNode() const { return FindNode(kTokenOptions); }
  // By key text, token or local name. Builds the index on a node of more than
  // 50 elements, so a node searched by text from several threads needs a guard.
  int32_t FindByName(std::string_view name);

  // Getting; no conversion between types.
  // These throw CDataException when the element is absent or no node.
  const CData& GetNode(Token token) const;
  CData& GetNode(Token token) { return const_cast<CData&>(std::as_const(*this).GetNode(token)); }
  const CData& GetOptionsNode() const { return GetNode(kTokenOptions); }
  CData& GetOptionsNode() { return GetNode(kTokenOptions); }
  const CData& GetNodeAt(uint64_t position) const;
  CData& GetNodeAt(uint64_t position) { return const_cast<CData&>(std::as_const(*this).GetNodeAt(position)); }
  std::string GetStringAt(uint64_t position, const std::string& def) const;
  std::string GetString(Token token, const std::string& def) const;
  int32_t GetInt(Token token, int32_t def) const;
  double GetDouble(Token token, double def) const;

  size_t GetCount() const noexcept { return elements_.size(); }
  const Element& GetElement(size_t position) const noexcept { return elements_[position]; }
  Element& GetElement(size_t position) noexcept { return elements_[position]; }
  const std::vector<Element>& Elements() const noexcept { return elements_; }
  const std::vector<std::string>& LocalNames() const noexcept { return localNames_; }
  bool HasIndex() const noexcept { return index_ != nullptr; }
  // The key text of an element: a token's name, a local name, or empty.
  std::string_view KeyText(size_t position) const noexcept;

  // ---- byte forms
  // How a read ended: kComplete at the list's end, kStopped at a malformed,
  // truncated or too deeply nested item (the node keeps what came before).
  enum class ReadStatus { kComplete, kStopped };
  // Lists nest at most this deep when read; deeper lists end the read.
  static constexpr int kMaxReadDepth = 64;

  // Tagged binary format. The size counts the closing zero (1 for an empty
  // node). A tree whose size passes 32 bits or with a key text over 255 bytes
  // is refused with CException by both the size and the write pass, before
  // anything is written. WriteTagged needs GetTaggedSize() bytes of room and
  // returns the position after the closing zero.
  uint32_t GetTaggedSize() const;
  uint8_t* WriteTagged(uint8_t* cursor) const;
  // Replaces the content with the list read from the buffer; items whose type
  // has a bit in skipMask are stepped over. Never reads outside the buffer.
  // Answers true always; status (optional) tells a complete read from a
  // stopped one.
  bool ReadTagged(const uint8_t* data, uint64_t length, uint16_t skipMask = 0, ReadStatus* status = nullptr);

  // File form: count-prefixed lists of bool, int32, float-narrowed double,
  // string, byte array and node; other kinds are left out. Same refusals as
  // the tagged writer.
  uint32_t GetFileFormSize() const;
  uint8_t* WriteFileForm(uint8_t* cursor) const;
  // Reads up to count items from cursor, never past cursor + limit; leaves
  // cursor after the last byte read. Answers true always.
  bool ReadFileForm(uint32_t count, const uint8_t*& cursor, uint32_t limit, ReadStatus* status = nullptr);

  // Destroys every element, local name and the index.
  void Clear() noexcept;
  // Takes one element out; later elements move down by one and the index
  // follows. Local names stay.
  void RemoveAt(size_t position);

 private:
  class Index;
  friend class Value;

  void Append(int64_t key, Value&& value);
  void AppendUnderToken(Token token, Value&& value) { Append(token, std::move(value)); }
  void AppendUnderName(std::string name, Value&& value);
  // Chooses the key for the named adds and Value::AddTo.
  void AppendKeyed(const char* name, Token token, Value&& value);
  // Key text as read from bytes: empty no key, a token's name that token,
  // anything else a new local name.
  void AppendUnderKeyText(std::string_view keyText, Value&& value);
  uint64_t KeyHash(int64_t key) const noexcept;
  void BuildIndex();

  // Byte-form internals (cdata_tagged.cpp, cdata_file_form.cpp).
  uint64_t TaggedSize64() const;
  uint8_t* WriteTaggedUnchecked(uint8_t* cursor) const;
  void ReadTaggedList(const uint8_t* data, uint64_t length, uint16_t skipMask, int depth, bool& stopped);
  uint64_t FileFormSize64() const;
  uint8_t* WriteFileFormUnchecked(uint8_t* cursor) const;
  void ReadFileFormList(uint32_t count, const uint8_t*& cursor, const uint8_t* end, int depth, bool& stopped);
  friend class CMemBlob;
  friend class CDataDocument;

  std::vector<Element> elements_;
  std::vector<std::string> localNames_;
  std::unique_ptr<Index> index_;
};

}  // namespace zqlib
