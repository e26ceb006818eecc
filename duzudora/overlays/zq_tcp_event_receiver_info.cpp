/*
 * Spreads a reported text over columns that suit the panel's height, then draws as many of the
 * last columns as its width allows. The constructor reads the text and counts its lines once. Draw
 * asks GetLayout for the font and the columns, selects that font on the device and leaves
 * measuring and writing to DrawColumns. Without a font set the text stays one block and the
 * device's font is not touched.
 */
#include "duzudora/overlays/zq_tcp_event_receiver_info.h"

#include <algorithm>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

const TGUID kTCPEventReceiverInterfaceID = {
    0x1F3A246Du, 0xAA9Eu, 0x4126u, {0x80, 0x54, 0x8C, 0x8C, 0xC7, 0x67, 0xAD, 0x8B}};

constexpr int32_t kReservedHeight = 66;  // panel height kept free of text

// ALinesPerColumn lines each, every line with its CR LF break; the last
// column takes the rest.
std::vector<std::string> SplitColumns(const std::string& AText, int32_t ALinesPerColumn,
                                      int32_t AColumnCount) {
  // With two lines per column and two columns, "a", "b" and "c" split into "a" and "b" with their
  // breaks, then "c".
  std::vector<std::string> columns;
  size_t start = 0;
  for (int32_t k = 0; k < AColumnCount - 1 && start < AText.size(); ++k) {
    size_t end = start;
    for (int32_t line = 0; line < ALinesPerColumn; ++line) {
      const size_t brk = AText.find("\r\n", end);
      // Without a further break this column takes all that is left, and the outer loop ends
      // because start has reached the end of the text.
      if (brk == std::string::npos) {
        end = AText.size();
        break;
      }
      end = brk + 2;
    }
    columns.push_back(AText.substr(start, end - start));
    start = end;
  }
  // Added even when the loop never ran, so the result has at least one column; it is an empty one
  // when the text is already used up.
  columns.push_back(AText.substr(std::min(start, AText.size())));
  return columns;
}

}  // namespace

TZQTCPEventReceiverInfoData::TZQTCPEventReceiverInfoData(const IZQDataPtr& Data) {
  // Null data is swapped for an empty object, so the defaults apply: no fixed font and an empty
  // text, which Draw skips.
  const IZQDataPtr overlay = (Data ? Data : CreateZQData())->ReadZQData("Overlay");
  FUseFixedFont = overlay->ReadBoolean("FixedFont", false);
  // "UTF8" tells UTF-8 from the ANSI code page, which is UTF-8 here: both
  // read the bytes the same way.
  FOverlayText = Utf8ToString(overlay->ReadString("Text", ""));
}

// FData must stay declared before FLineCount: members are initialised in declaration order, and
// the count is taken from the text FData holds.
TZQTCPEventReceiverInfo::TZQTCPEventReceiverInfo(const IZQDataPtr& Data,
                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQTCPEventReceiverInfoData>(ResultData(Data))),
      FLineCount(GetLineCount(FData->OverlayText())) {}

TZQTCPEventReceiverInfo::~TZQTCPEventReceiverInfo() = default;

TGUID TZQTCPEventReceiverInfo::GetInterfaceID() { return kTCPEventReceiverInterfaceID; }

TZQTCPEventReceiverInfo::TLayout TZQTCPEventReceiverInfo::GetLayout(
    float APanelHeight, const TZQTCPEventReceiverDisplayDetector::TFontSet& AFontSet) const {
  TLayout layout;
  if (AFontSet.NormalFontID == -1) {
    layout.Columns.push_back(FData->OverlayText());
    return layout;
  }
  const bool fixed = FData->UseFixedFont();
  int32_t lineHeight = 22;
  // A panel 300 high leaves 234. Ten lines need 220 and get the normal font; eleven need 242 and
  // get the small one. An exact fit also goes to the small font.
  if (APanelHeight - kReservedHeight > float(FLineCount) * 22) {
    layout.FontID = fixed ? AFontSet.NormalFixedFontID : AFontSet.NormalFontID;
  } else {
    lineHeight = 14;
    layout.FontID = fixed ? AFontSet.SmallFixedFontID : AFontSet.SmallFontID;
  }
  // The minimum of 2 keeps the divisor below positive on panels lower than the reserved height.
  // With 234 free and the small font, 16 lines fit, so 40 lines make (40 + 15) / 16 = 3 columns.
  const int32_t lines = std::max(Trunc(double(APanelHeight) - kReservedHeight) / lineHeight, 2);
  // In 64 bits: a line count near the Integer limit must not wrap.
  const auto columns = int32_t((int64_t(FLineCount) + lines - 1) / lines);
  layout.Columns = SplitColumns(FData->OverlayText(), lines, columns);
  return layout;
}

void TZQTCPEventReceiverInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  Draw(DirectX, ARenderData, TZQTCPEventReceiverDisplayDetector::TFontSet{});
}

void TZQTCPEventReceiverInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData,
                                   const TZQTCPEventReceiverDisplayDetector::TFontSet& AFontSet) {
  if (!CanShow() || FData->OverlayText().empty()) return;
  const TLayout layout = GetLayout(ARenderData.FPanel.GetHeight(), AFontSet);
  // Also the way out when a set was given but the font picked from it is -1.
  if (layout.FontID == -1) {
    DrawColumns(DirectX, ARenderData, layout);
    return;
  }
  DirectX.SetWriteFont(layout.FontID);
  // The write font is device state that outlives this call, so it goes back to the device's
  // default, not to the font set before, on the normal path and on an exception alike.
  try {
    DrawColumns(DirectX, ARenderData, layout);
  } catch (...) {
    DirectX.SetWriteFont(DirectX.DefaultFont());
    throw;
  }
  DirectX.SetWriteFont(DirectX.DefaultFont());
}

void TZQTCPEventReceiverInfo::DrawColumns(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData,
                                          const TLayout& ALayout) {
  TRect textRect(ARenderData.FPanel);
  const int32_t count = int32_t(ALayout.Columns.size());
  std::vector<std::u16string> texts;
  std::vector<int32_t> widths;
  for (const std::string& column : ALayout.Columns) {
    texts.push_back(Utf8ToUtf16(column));
    // The width depends on the font now set on the device, so the font has to be selected before
    // this method runs. The 6 added keeps neighbouring columns apart.
    widths.push_back(Round(double(DirectX.GetTextRect(texts.back(), TZQDXRect(0, 0, 0, 0), 0).GetWidth())) +
                     6);
  }
  // Counts back from the last column, so the end of the text survives when space is short. With a
  // width of 300 and three columns of 120, room falls to 180, 60 and -60, and drawing starts at
  // column 1. A last column too wide by itself is still drawn.
  int64_t room = textRect.Right - textRect.Left;
  int32_t first = 0;
  for (int32_t k = count - 1; k >= 0; --k) {
    room -= widths[size_t(k)];
    if (room < 0) {
      first = std::min(k + 1, count - 1);
      break;
    }
  }
  for (int32_t k = first; k < count; ++k) {
    DirectX.RenderText(texts[size_t(k)], textRect, 0, true, false);
    // Only the left edge moves; each column may extend to the panel's right edge.
    textRect.Left += widths[size_t(k)];
  }
}

}  // namespace duzudora
