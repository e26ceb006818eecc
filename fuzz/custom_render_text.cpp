// Outside bytes as a custom render layer's command text: cut into commands,
// run once on a 64 x 48 software device, then its texts. A command that
// reads past its last argument raises the list's index error, as it should;
// any other exception or a crash is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_custom_render_info.h"
#include "duzudora/video/zq_directx.h"
#include "fuzz/overlay_input.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TZQCustomRenderLayer layer("L", text, nullptr);
  int32_t lines = 0;
  for (const auto& command : layer.Commands().GetAsArray()) {
    if (command.FItem.empty() || command.FItem.front() == ' ') std::abort();
    lines += command.FItem == "line";
  }
  if (lines != layer.LineCount()) std::abort();

  test::TOverlayTestDevice& device = duzfuzz::OverlayDevice();
  device.Clear(0xFF000000u);
  const TZQDXRect panel = device.RenderData().FPanel;
  try {
    layer.Render(device.DirectX(), panel, 4.0 / 3.0, true);
  } catch (const EListError&) {
  }
  try {
    layer.RenderTexts(device.DirectX(), device.DirectX().TextSprite(), panel);
  } catch (const EListError&) {
  }
  if (device.DirectX().WriteFont() != device.DirectX().DefaultFont()) std::abort();
  return 0;
}
