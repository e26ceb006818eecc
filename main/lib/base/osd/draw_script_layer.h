#pragma once
// Draw-script layers: drawing commands recorded as a compact little-endian
// byte script that travels in CData ("Buf", "Dx") to whoever draws it.
//
// Every command is a 16-bit opcode and its operands; coordinates, sizes,
// counts and lengths are the low 16 bits of the values given. Odd opcodes
// carry one-byte colour codes, even ones 32-bit colour values:
//   2/3   circle     x y radius colour
//   6/7   point      x y colour
//   8/9   cross      x y halfSize colour
//   10/11 line       x1 y1 x2 y2 colour
//   12/13 text       x y textColour backColour fontSize n bytes[n]
//   14/15 polygon    colour n (x y)[n]
//   18/19 rectangle  x y width height colour
//   22/23 arrow      x1 y1 x2 y2 colour
//   25    histogram  length(=524+c) x y width height c caption[c] 128 int32[128]
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

// Rectangle operand of the layers: origin and extent.
struct CDrawRect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
};

class IDrawScriptLayer {
 public:
  virtual ~IDrawScriptLayer() = default;
  virtual void SetClearOnNewFrame(bool on) = 0;
  virtual void SetFrameSizeX(int32_t size) = 0;
  virtual void OnNewFrame() = 0;
  virtual void Clear() = 0;

  // Colour codes (one byte).
  virtual void AddPoint(const CPoint& p, uint8_t color) = 0;
  virtual void AddCircle(const CPoint& centre, int32_t radius, uint8_t color) = 0;
  virtual void AddCross(const CPoint& centre, int32_t halfSize, uint8_t color) = 0;
  virtual void AddLine(const CPoint& from, const CPoint& to, uint8_t color) = 0;
  virtual void AddArrow(const CPoint& from, const CPoint& to, uint8_t color) = 0;
  virtual void AddText(const CPoint& at, const std::string& text, uint8_t textColor, uint8_t backColor,
                       int32_t fontSize) = 0;
  virtual void AddText(const CPoint& at, const char* text, uint8_t textColor, uint8_t backColor,
                       int32_t fontSize) = 0;
  virtual void AddPolygon(const std::vector<CPoint>& points, uint8_t color) = 0;
  virtual void AddRect(const CDrawRect& r, uint8_t color) = 0;

  // Colour values (32 bits).
  virtual void AddPoint(const CPoint& p, const uint32_t& color) = 0;
  virtual void AddCircle(const CPoint& centre, int32_t radius, const uint32_t& color) = 0;
  virtual void AddCross(const CPoint& centre, int32_t halfSize, const uint32_t& color) = 0;
  virtual void AddLine(const CPoint& from, const CPoint& to, const uint32_t& color) = 0;
  virtual void AddArrow(const CPoint& from, const CPoint& to, const uint32_t& color) = 0;
  virtual void AddText(const CPoint& at, const std::string& text, const uint32_t& textColor,
                       const uint32_t& backColor, int32_t fontSize) = 0;
  virtual void AddText(const CPoint& at, const char* text, const uint32_t& textColor,
                       const uint32_t& backColor, int32_t fontSize) = 0;
  virtual void AddPolygon(const std::vector<CPoint>& points, const uint32_t& color) = 0;
  virtual void AddRect(const CDrawRect& r, const uint32_t& color) = 0;

  virtual void AddHistogram(const CDrawRect& box, const int32_t* values, uint16_t count,
                            const std::string& caption) = 0;

  virtual void ToCData(CData& node) const = 0;
  virtual void FromCData(const CData& node) = 0;
};

class CDrawScriptLayer : public IDrawScriptLayer {
 public:
  // Longest text and caption, and most polygon points, that the 16-bit
  // fields can carry; longer input is cut to these.
  static constexpr size_t kMaxTextBytes = 65535;
  static constexpr size_t kMaxPolygonPoints = 65535;
  static constexpr size_t kMaxCaptionBytes = 65535 - 524;
  static constexpr size_t kReservedBytes = 2000;

  explicit CDrawScriptLayer(int32_t frameSizeX);
  CDrawScriptLayer(const CDrawScriptLayer& other);
  CDrawScriptLayer& operator=(const CDrawScriptLayer& other);
  ~CDrawScriptLayer() override = default;

  void SetClearOnNewFrame(bool on) override;
  void SetFrameSizeX(int32_t size) override;
  void OnNewFrame() override;
  void Clear() override;

  void AddPoint(const CPoint& p, uint8_t color) override;
  void AddCircle(const CPoint& centre, int32_t radius, uint8_t color) override;
  void AddCross(const CPoint& centre, int32_t halfSize, uint8_t color) override;
  void AddLine(const CPoint& from, const CPoint& to, uint8_t color) override;
  void AddArrow(const CPoint& from, const CPoint& to, uint8_t color) override;
  void AddText(const CPoint& at, const std::string& text, uint8_t textColor, uint8_t backColor,
               int32_t fontSize) override;
  void AddText(const CPoint& at, const char* text, uint8_t textColor, uint8_t backColor,
               int32_t fontSize) override;
  void AddPolygon(const std::vector<CPoint>& points, uint8_t color) override;
  void AddRect(const CDrawRect& r, uint8_t color) override;

  void AddPoint(const CPoint& p, const uint32_t& color) override;
  void AddCircle(const CPoint& centre, int32_t radius, const uint32_t& color) override;
  void AddCross(const CPoint& centre, int32_t halfSize, const uint32_t& color) override;
  void AddLine(const CPoint& from, const CPoint& to, const uint32_t& color) override;
  void AddArrow(const CPoint& from, const CPoint& to, const uint32_t& color) override;
  void AddText(const CPoint& at, const std::string& text, const uint32_t& textColor,
               const uint32_t& backColor, int32_t fontSize) override;
  void AddText(const CPoint& at, const char* text, const uint32_t& textColor, const uint32_t& backColor,
               int32_t fontSize) override;
  void AddPolygon(const std::vector<CPoint>& points, const uint32_t& color) override;
  void AddRect(const CDrawRect& r, const uint32_t& color) override;

  void AddHistogram(const CDrawRect& box, const int32_t* values, uint16_t count,
                    const std::string& caption) override;

  void ToCData(CData& node) const override;
  void FromCData(const CData& node) override;

  // Observers, each a consistent snapshot.
  std::vector<uint8_t> Script() const;
  size_t ScriptCapacity() const;
  int32_t FrameSizeX() const;
  bool IsActive() const noexcept { return active_.load(std::memory_order_acquire); }
  bool ClearsOnNewFrame() const noexcept { return clearOnNewFrame_.load(std::memory_order_acquire); }

 private:
  struct State {
    std::vector<uint8_t> script;
    int32_t frameSizeX;
    bool clearOnNewFrame;
    bool active;
  };
  State Snapshot() const;

  // Opcode, the fields as 16 bits each, then the colour.
  template <typename Color>
  void RecordShape(uint16_t opcode, std::initializer_list<int64_t> fields, Color color);
  template <typename Color>
  void RecordText(uint16_t opcode, const CPoint& at, const char* text, Color textColor, Color backColor,
                  int32_t fontSize);
  template <typename Color>
  void RecordPolygon(uint16_t opcode, const std::vector<CPoint>& points, Color color);
  // Grows the script by n bytes and returns where they start; the caller
  // holds the mutex.
  uint8_t* Grow(size_t n);

  CMutex mutex_;
  std::vector<uint8_t> script_;
  int32_t frameSizeX_;
  // Read before the mutex is taken, so atomic.
  std::atomic<bool> clearOnNewFrame_{true};
  std::atomic<bool> active_{true};
};

// The layer handed out where drawing is off: records nothing, writes nothing.
class CEmptyDrawScriptLayer : public IDrawScriptLayer {
 public:
  // The one instance the library shares.
  static CEmptyDrawScriptLayer& Shared();

  void SetClearOnNewFrame(bool) override {}
  void SetFrameSizeX(int32_t) override {}
  void OnNewFrame() override {}
  void Clear() override {}
  void AddPoint(const CPoint&, uint8_t) override {}
  void AddCircle(const CPoint&, int32_t, uint8_t) override {}
  void AddCross(const CPoint&, int32_t, uint8_t) override {}
  void AddLine(const CPoint&, const CPoint&, uint8_t) override {}
  void AddArrow(const CPoint&, const CPoint&, uint8_t) override {}
  void AddText(const CPoint&, const std::string&, uint8_t, uint8_t, int32_t) override {}
  void AddText(const CPoint&, const char*, uint8_t, uint8_t, int32_t) override {}
  void AddPolygon(const std::vector<CPoint>&, uint8_t) override {}
  void AddRect(const CDrawRect&, uint8_t) override {}
  void AddPoint(const CPoint&, const uint32_t&) override {}
  void AddCircle(const CPoint&, int32_t, const uint32_t&) override {}
  void AddCross(const CPoint&, int32_t, const uint32_t&) override {}
  void AddLine(const CPoint&, const CPoint&, const uint32_t&) override {}
  void AddArrow(const CPoint&, const CPoint&, const uint32_t&) override {}
  void AddText(const CPoint&, const std::string&, const uint32_t&, const uint32_t&, int32_t) override {}
  void AddText(const CPoint&, const char*, const uint32_t&, const uint32_t&, int32_t) override {}
  void AddPolygon(const std::vector<CPoint>&, const uint32_t&) override {}
  void AddRect(const CDrawRect&, const uint32_t&) override {}
  void AddHistogram(const CDrawRect&, const int32_t*, uint16_t, const std::string&) override {}
  void ToCData(CData&) const override {}
  void FromCData(const CData&) override {}
};

}  // namespace zqlib
