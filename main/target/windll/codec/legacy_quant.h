#pragma once
// Quantiser tables of the legacy block codec: 64 int16 entries in row-major
// order, 64 times the step size. Built from the IJG quality curve over the
// example tables, or by blending two stored tables at fixed quality points;
// each also in a reciprocal form (2097088 / entry) for quantising by
// multiplication. All float steps are float32 in a fixed order: stored frames
// depend on the exact values, wraps included.
#include <cstdint>

namespace zqlib {

using QuantTable = int16_t[64];

inline constexpr int kQuantPoints = 14;
inline constexpr int32_t kQuantPointQualities[kQuantPoints] = {1,  10, 20, 30, 40, 50, 60,
                                                               70, 75, 80, 85, 90, 95, 99};

// The stored tables: [generation][component][point][entry]. Generation 0
// (versions 0, 1) holds each table in zigzag sequence, used as row-major;
// generation 1 (versions 2 and above) in row-major order. Component 0 luma,
// 1 chroma.
struct QuantPointTableSet {
  int16_t v[2][2][kQuantPoints][64];
};
extern const QuantPointTableSet QuantPointTables;

enum class QuantComponent : int { kLuma = 0, kChroma = 1 };

void BuildQuantCurveLuma(QuantTable& out, int32_t quality);
void BuildQuantCurveChroma(QuantTable& out, int32_t quality);

// The stored tables on both sides of quality and the weight x of the lower
// one. generation: 0 for versions 0 and 1, 1 for 2 and above.
float SelectQuantPoints(const int16_t*& lower, const int16_t*& upper, int32_t quality, int generation,
                        QuantComponent component);

// The blend of the generation that version selects; version also picks the
// rounding.
void BuildQuantBlend(QuantTable& out, int32_t quality, int32_t version, QuantComponent component);

void BuildQuantCurveReciprocalsLuma(QuantTable& out, int32_t quality);
void BuildQuantCurveReciprocalsChroma(QuantTable& out, int32_t quality);
void BuildQuantBlendReciprocals(QuantTable& out, int32_t quality, int32_t version, QuantComponent component);

}  // namespace zqlib
