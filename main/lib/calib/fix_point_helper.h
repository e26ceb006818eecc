// A precomputed grid of ground positions over the image: every cell corner
// holds the ground position of its image point in 1/16 m and whether it lies
// in the calibrator's valid area; other points interpolate bilinearly.
#pragma once

#include <cstdint>
#include <memory>

#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_simple.h"
#include "main/lib/base/geometry/geometry.h"
#include "main/lib/calib/calibrator_config.h"

namespace zqlib {

class CCalibrator2D;

class CCalibratorFixPointHelperConfig : public CDataFairy<CCalibratorFixPointHelperConfig> {
 public:
  CCalibratorFixPointHelperConfig() = default;
  CFairySimpleItem<int32_t> dx{this, TokenId("Dx"), 0};
  CFairySimpleItem<int32_t> dy{this, TokenId("Dy"), 0};
  CMarkableItem<CFairySimpleItem<std::shared_ptr<CBinData>>> calc{
      this, 52, std::make_shared<CBinData>()};  // "Calc": one status byte per cell
  CMarkableItem<CFairySimpleItem<std::shared_ptr<CBinData>>> coords{
      this, 80, std::make_shared<CBinData>()};  // "Coords": X, Y as int64 LE per cell
};

class CCalibratorFixPointHelper {
 public:
  // Cell status bytes.
  static constexpr uint8_t kNotComputed = 0;
  static constexpr uint8_t kInside = 1;
  static constexpr uint8_t kOutside = 2;
  // The grid a calibrator starts (and the fresh grid that replaces a refused stored one).
  static constexpr int32_t kColumns = 64;
  static constexpr int32_t kRows = 48;
  static constexpr int32_t kSliceMs = 20;
  static constexpr int32_t kMaxCells = 16384;  // columns

  struct Cell {
    int64_t i = 0;
    int64_t j = 0;
  };

  CCalibratorFixPointHelper() = default;
  virtual ~CCalibratorFixPointHelper() = default;
  CCalibratorFixPointHelper(const CCalibratorFixPointHelper&) = delete;
  CCalibratorFixPointHelper& operator=(const CCalibratorFixPointHelper&) = delete;

  void Init(CCalibrator2D* owner, int32_t timeBudgetMs, int32_t dx, int32_t dy);
  // Loads a stored grid. One whose buffers do not hold exactly its cells, or
  // whose columns are too narrow to map, is refused: a fresh grid of
  // kColumns x kRows then, and false.
  bool FromCData(const CData& node);
  // Completes the grid first, then appends its keys to out.
  void ToCData(CData& out);

  void ComputeCell(const Cell& cell);
  virtual void ComputeAll();
  // One slice of the time budget; -1 computes everything.
  virtual void ComputeSome();
  // One slice of ms milliseconds (-1: to the end). A slice finishes its row.
  void ComputeFor(int32_t ms);
  virtual void SetTimeBudget(int32_t ms) { timeBudgetMs_ = ms; }

  // Ground position of a virtual image point in 1/16 m; false outside the
  // grid, in its last column or row, or next to a corner outside the valid area.
  virtual bool Map(CPoint& out, const CPoint& v) const;
  // The same in metres; out untouched on failure.
  bool MapF(CPointF& out, const CPoint& v) const;
  bool IsComputedAt(const CPoint& v) const;
  bool HasData() const { return hasData_; }

  int32_t ComputedCount() const { return computedCount_; }
  int32_t TimeBudget() const { return timeBudgetMs_; }
  const Cell& Cursor() const { return cursor_; }
  const CCalibratorFixPointHelperConfig& Config() const { return config_; }
  // The image point a cell stands for.
  CPoint CellPoint(int64_t i, int64_t j) const;
  uint8_t StatusAt(int64_t i, int64_t j) const;
  CPoint CoordsAt(int64_t i, int64_t j) const;

 private:
  bool StoredGridFits() const;
  void BindBuffers();
  // The sliced loop from the cursor; ms -1 runs to the end.
  void RunFromCursor(int32_t ms);

  CCalibrator2D* owner_ = nullptr;
  bool hasData_ = false;
  int32_t computedCount_ = 0;
  int32_t timeBudgetMs_ = kSliceMs;
  Cell cursor_;
  CCalibratorFixPointHelperConfig config_;
  // The bytes of the two buffers, bound after Init or a load.
  uint8_t* status_ = nullptr;
  uint8_t* coords_ = nullptr;
  int64_t dx_ = 0, dy_ = 0;
};

}  // namespace zqlib
