/*
 * Records drawing calls as a byte script: each record is an opcode followed by 16-bit fields,
 * colours and any text or points. The Add methods only choose an opcode and pass on to the Record
 * templates, apart from the histogram, which writes its own record. Recording does nothing while
 * the layer is inactive; otherwise the record is appended under the mutex, so records from several
 * threads never mix. ToCData and FromCData store and restore the script.
 */
#include "main/lib/base/osd/draw_script_layer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "main/lib/base/cdata/byte_io.h"
#include "main/lib/base/osd/osd_tokens.h"

namespace zqlib {

namespace {

using byte_io::Store;

// Keeps the low 16 bits, so negative values are stored in two's complement and larger ones wrap:
// -1 becomes 65535 and 70000 becomes 4464.
uint8_t* Put16(uint8_t* p, int64_t v) { return Store<uint16_t>(p, static_cast<uint16_t>(v)); }

constexpr uint16_t kOpHistogram = 25;
constexpr size_t kBuckets = 128;

}  // namespace

CDrawScriptLayer::CDrawScriptLayer(int32_t frameSizeX) : frameSizeX_(frameSizeX) {
  script_.reserve(kReservedBytes);
}

CDrawScriptLayer::CDrawScriptLayer(const CDrawScriptLayer& other) {
  // Snapshot locks the source, so script, size and flags belong to the same moment. The new layer
  // is not visible to other threads yet and needs no lock.
  State s = other.Snapshot();
  script_ = std::move(s.script);
  frameSizeX_ = s.frameSizeX;
  clearOnNewFrame_.store(s.clearOnNewFrame);
  active_.store(s.active);
}

CDrawScriptLayer& CDrawScriptLayer::operator=(const CDrawScriptLayer& other) {
  if (this == &other) return *this;
  // The source's state is taken under its own lock first, so the two layer
  // locks are never held together.
  const State s = other.Snapshot();
  CAutoLock lock(mutex_);
  // Copies into the existing storage, so capacity this layer has already built up is kept.
  script_.assign(s.script.begin(), s.script.end());
  frameSizeX_ = s.frameSizeX;
  clearOnNewFrame_.store(s.clearOnNewFrame);
  active_.store(s.active);
  return *this;
}

CDrawScriptLayer::State CDrawScriptLayer::Snapshot() const {
  CAutoLock lock(mutex_);
  return State{script_, frameSizeX_, clearOnNewFrame_.load(), active_.load()};
}

std::vector<uint8_t> CDrawScriptLayer::Script() const {
  CAutoLock lock(mutex_);
  return script_;
}

size_t CDrawScriptLayer::ScriptCapacity() const {
  CAutoLock lock(mutex_);
  return script_.capacity();
}

int32_t CDrawScriptLayer::FrameSizeX() const {
  CAutoLock lock(mutex_);
  return frameSizeX_;
}

void CDrawScriptLayer::SetClearOnNewFrame(bool on) {
  CAutoLock lock(mutex_);
  clearOnNewFrame_.store(on);
}

void CDrawScriptLayer::SetFrameSizeX(int32_t size) {
  // An inactive layer keeps its old frame size.
  if (!IsActive()) return;
  CAutoLock lock(mutex_);
  frameSizeX_ = size;
}

void CDrawScriptLayer::OnNewFrame() {
  if (ClearsOnNewFrame()) Clear();
}

void CDrawScriptLayer::Clear() {
  CAutoLock lock(mutex_);
  // Clearing a vector leaves its capacity, so the next frame's records reuse the memory.
  script_.clear();
}

// The caller must hold mutex_ and fill all n bytes. The pointer is valid only until the script
// grows again, since resizing may move the data.
uint8_t* CDrawScriptLayer::Grow(size_t n) {
  const size_t old = script_.size();
  script_.resize(old + n);
  return script_.data() + old;
}

template <typename Color>
void CDrawScriptLayer::RecordShape(uint16_t opcode, std::initializer_list<int64_t> fields, Color color) {
  if (!IsActive()) return;
  CAutoLock lock(mutex_);
  // Opcode, two bytes per field, then the colour: a line with a 32-bit colour takes 2 + 8 + 4 = 14
  // bytes, a point with an 8-bit colour 2 + 4 + 1 = 7.
  uint8_t* w = Grow(2 + 2 * fields.size() + sizeof(Color));
  w = Store(w, opcode);
  for (const int64_t v : fields) w = Put16(w, v);
  Store(w, color);
}

template <typename Color>
void CDrawScriptLayer::RecordText(uint16_t opcode, const CPoint& at, const char* text, Color textColor,
                                  Color backColor, int32_t fontSize) {
  if (!IsActive()) return;
  // A null text records as an empty one.
  const size_t n = text ? strnlen(text, kMaxTextBytes) : 0;
  CAutoLock lock(mutex_);
  // The 10 bytes are opcode, x, y, font size and text length. The text follows without a
  // terminating zero, so a reader depends on the length. Three characters with 8-bit colours take
  // 10 + 2 + 3 = 15 bytes.
  uint8_t* w = Grow(10 + 2 * sizeof(Color) + n);
  w = Store(w, opcode);
  w = Put16(w, at.x);
  w = Put16(w, at.y);
  w = Store(w, textColor);
  w = Store(w, backColor);
  w = Put16(w, fontSize);
  w = Put16(w, static_cast<int64_t>(n));
  if (n) std::memcpy(w, text, n);
}

template <typename Color>
void CDrawScriptLayer::RecordPolygon(uint16_t opcode, const std::vector<CPoint>& points, Color color) {
  if (!IsActive()) return;
  // Points beyond the limit are left out; the stored count is the reduced one.
  const size_t n = std::min(points.size(), kMaxPolygonPoints);
  CAutoLock lock(mutex_);
  // The 4 bytes are opcode and point count, and each point adds 4. Here the colour comes before
  // the count. A triangle with a 32-bit colour takes 4 + 4 + 12 = 20 bytes.
  uint8_t* w = Grow(4 + sizeof(Color) + 4 * n);
  w = Store(w, opcode);
  w = Store(w, color);
  w = Put16(w, static_cast<int64_t>(n));
  for (size_t i = 0; i < n; ++i) {
    w = Put16(w, points[i].x);
    w = Put16(w, points[i].y);
  }
}

// The opcode also tells the colour width: the 8-bit form of a shape has an odd opcode, and its
// 32-bit form the even one just below, such as 7 and 6 for points. A reader needs this to know how
// long a record is.
void CDrawScriptLayer::AddPoint(const CPoint& p, uint8_t color) {
  RecordShape<uint8_t>(7, {p.x, p.y}, color);
}
void CDrawScriptLayer::AddCircle(const CPoint& c, int32_t radius, uint8_t color) {
  RecordShape<uint8_t>(3, {c.x, c.y, radius}, color);
}
void CDrawScriptLayer::AddCross(const CPoint& c, int32_t halfSize, uint8_t color) {
  RecordShape<uint8_t>(9, {c.x, c.y, halfSize}, color);
}
void CDrawScriptLayer::AddLine(const CPoint& from, const CPoint& to, uint8_t color) {
  RecordShape<uint8_t>(11, {from.x, from.y, to.x, to.y}, color);
}
void CDrawScriptLayer::AddArrow(const CPoint& from, const CPoint& to, uint8_t color) {
  RecordShape<uint8_t>(23, {from.x, from.y, to.x, to.y}, color);
}
void CDrawScriptLayer::AddText(const CPoint& at, const std::string& text, uint8_t textColor,
                               uint8_t backColor, int32_t fontSize) {
  AddText(at, text.c_str(), textColor, backColor, fontSize);
}
void CDrawScriptLayer::AddText(const CPoint& at, const char* text, uint8_t textColor, uint8_t backColor,
                               int32_t fontSize) {
  RecordText<uint8_t>(13, at, text, textColor, backColor, fontSize);
}
void CDrawScriptLayer::AddPolygon(const std::vector<CPoint>& points, uint8_t color) {
  RecordPolygon<uint8_t>(15, points, color);
}
void CDrawScriptLayer::AddRect(const CDrawRect& r, uint8_t color) {
  RecordShape<uint8_t>(19, {r.x, r.y, r.width, r.height}, color);
}

// The overloads from here on take 32-bit colours and differ from those above only in opcode and
// colour size.
void CDrawScriptLayer::AddPoint(const CPoint& p, const uint32_t& color) {
  RecordShape<uint32_t>(6, {p.x, p.y}, color);
}
void CDrawScriptLayer::AddCircle(const CPoint& c, int32_t radius, const uint32_t& color) {
  RecordShape<uint32_t>(2, {c.x, c.y, radius}, color);
}
void CDrawScriptLayer::AddCross(const CPoint& c, int32_t halfSize, const uint32_t& color) {
  RecordShape<uint32_t>(8, {c.x, c.y, halfSize}, color);
}
void CDrawScriptLayer::AddLine(const CPoint& from, const CPoint& to, const uint32_t& color) {
  RecordShape<uint32_t>(10, {from.x, from.y, to.x, to.y}, color);
}
void CDrawScriptLayer::AddArrow(const CPoint& from, const CPoint& to, const uint32_t& color) {
  RecordShape<uint32_t>(22, {from.x, from.y, to.x, to.y}, color);
}
void CDrawScriptLayer::AddText(const CPoint& at, const std::string& text, const uint32_t& textColor,
                               const uint32_t& backColor, int32_t fontSize) {
  AddText(at, text.c_str(), textColor, backColor, fontSize);
}
void CDrawScriptLayer::AddText(const CPoint& at, const char* text, const uint32_t& textColor,
                               const uint32_t& backColor, int32_t fontSize) {
  RecordText<uint32_t>(12, at, text, textColor, backColor, fontSize);
}
void CDrawScriptLayer::AddPolygon(const std::vector<CPoint>& points, const uint32_t& color) {
  RecordPolygon<uint32_t>(14, points, color);
}
void CDrawScriptLayer::AddRect(const CDrawRect& r, const uint32_t& color) {
  RecordShape<uint32_t>(18, {r.x, r.y, r.width, r.height}, color);
}

// Condenses the values into 128 buckets before taking the lock, so the mutex is held only while
// the record is written.
void CDrawScriptLayer::AddHistogram(const CDrawRect& box, const int32_t* values, uint16_t count,
                                    const std::string& caption) {
  if (!IsActive()) return;
  // Bucket k is the mean of its group of count / 128 values, summed with
  // 32-bit wrap-around; a null array counts as no values.
  int32_t buckets[kBuckets] = {};
  // Fewer than 128 values make the group size 0 and leave all buckets at zero. A remainder is
  // ignored: 300 values give groups of 2, and the last 44 are not used.
  const size_t group = values ? count / kBuckets : 0;
  if (group) {
    for (size_t k = 0; k < kBuckets; ++k) {
      uint32_t sum = 0;
      for (size_t i = 0; i < group; ++i) sum += static_cast<uint32_t>(values[k * group + i]);
      // The sum is read as signed again before dividing, so negative values average correctly as
      // long as their sum fits 32 bits; the quotient is cut toward zero.
      buckets[k] = static_cast<int32_t>(sum) / static_cast<int32_t>(group);
    }
  }
  const size_t c = std::min(caption.size(), kMaxCaptionBytes);
  CAutoLock lock(mutex_);
  // Eight 16-bit fields make 16 bytes and the 128 buckets 512, together 528 plus the caption.
  uint8_t* w = Grow(528 + c);
  w = Store(w, kOpHistogram);
  // The record's length after the opcode and this field itself, hence 4 less than the total.
  w = Put16(w, static_cast<int64_t>(524 + c));
  w = Put16(w, box.x);
  w = Put16(w, box.y);
  w = Put16(w, box.width);
  w = Put16(w, box.height);
  w = Put16(w, static_cast<int64_t>(c));
  if (c) std::memcpy(w, caption.data(), c);
  w += c;
  w = Put16(w, kBuckets);
  std::memcpy(w, buckets, sizeof buckets);
}

void CDrawScriptLayer::ToCData(CData& node) const {
  CAutoLock lock(mutex_);
  // An empty script adds nothing to the node, not even the frame size.
  if (script_.empty()) return;
  node.Set(osd_tokens::kBuf, CData::Value::FromBinData(std::make_shared<CBinData>(script_)));
  node.Set(osd_tokens::kDx, CData::Value::FromInt(frameSizeX_));
}

// Replaces the whole state under one lock. A version key selects the form with separate frame size
// and flag keys. Without it the width comes from the key ToCData writes, or is 320, and both flags
// are set to true. ToCData itself writes no version key and no flags, so a layer restored from its
// output alone is active and clears on each new frame.
void CDrawScriptLayer::FromCData(const CData& node) {
  CAutoLock lock(mutex_);
  script_.clear();
  // Without a "Buf" of binary data the script stays empty; the other keys
  // are read all the same.
  const int32_t buf = node.Find(osd_tokens::kBuf);
  if (buf >= 0) {
    const CData::Value& v = node.GetElement(static_cast<size_t>(buf)).value;
    if (v.GetType() == CData::kBinData && v.GetBinData()) {
      const CBinData& bin = *v.GetBinData();
      const uint8_t* data = bin.Data();
      if (data) script_.insert(script_.end(), data, data + bin.Size());
    }
  }
  // A missing key and a value of another type both give the default.
  const auto boolOr = [&node](Token token, bool def) {
    const int32_t pos = node.Find(token);
    if (pos < 0) return def;
    const CData::Value& v = node.GetElement(static_cast<size_t>(pos)).value;
    return v.GetType() == CData::kBool ? v.GetBool() : def;
  };
  if (node.Find(osd_tokens::kVersion) >= 0) {
    frameSizeX_ = node.GetInt(osd_tokens::kFrameSizeX, 0);
    clearOnNewFrame_.store(boolOr(osd_tokens::kClearOnNewFrame, true));
    active_.store(boolOr(osd_tokens::kActive, true));
  } else {
    frameSizeX_ = node.GetInt(osd_tokens::kDx, 320);
    clearOnNewFrame_.store(true);
    active_.store(true);
  }
}

CEmptyDrawScriptLayer& CEmptyDrawScriptLayer::Shared() {
  // Created on the first call, which C++ makes thread-safe for a local static; all callers get the
  // same object.
  static CEmptyDrawScriptLayer instance;
  return instance;
}

}  // namespace zqlib
