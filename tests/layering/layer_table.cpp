// The layers of the program and the library and the arrows between them, in
// the order of building. Each exception is a single file claimed by the layer
// it is built with (main/CMakeLists.txt names the same files and says why).
#include "tests/layering/layering.h"

namespace duz_layering {

const std::vector<TLayer>& LayerTable() {
  static const std::vector<TLayer> table = {
      // The library's public headers: the one part of it anybody may include.
      {"zqlib_public", {"main/target/windll/include/"}, {}},
      {"zqlib_platform", {"main/platform/"}, {}},
      // Built with base: the geometry value types the fairy conversions use,
      // with their wide-integer helpers, and the integer math helpers the
      // polygon algorithms call; the Adler-32 step and the perspective point
      // construction, which the calibration geometry shares.
      {"zqlib_base",
       {"main/lib/base/", "main/lib/calib/geometry/geometry.", "main/lib/calib/geometry/polygon.",
        "main/lib/calib/geometry/wide_int.", "main/lib/imgproc/math_helper.",
        "main/target/windll/codec/adler32_step.", "main/lib/imgproc/perspective_construction."},
       {"zqlib_platform", "zqlib_public"}},
      // Built with the image code: the block writers its 4:2:0 conversion uses.
      {"zqlib_image",
       {"main/target/windll/", "main/target/windll/codec/legacy_output_writers."},
       {"zqlib_base"}},
      {"zqlib_codec", {"main/target/windll/codec/"}, {"zqlib_image"}},
      {"zqlib_imgproc", {"main/lib/imgproc/", "main/lib/vca/"}, {"zqlib_image"}},
      {"zqlib_calib", {"main/lib/calib/"}, {"zqlib_base"}},
      {"zqlib_alarm", {"main/lib/alarm_mgr/", "main/lib/subdev/"}, {"zqlib_imgproc"}},
      // The load hooks and the component registration list see every component.
      {"zqlib_top",
       {"main/platform/dll_main.cpp", "main/lib/base/library_components.cpp"},
       {"zqlib_codec", "zqlib_calib", "zqlib_alarm"}},
      {"zqlib_exports", {"main/target/windll/exports/"}, {"zqlib_top"}},

      {"duzudora_platform", {"duzudora/platform/"}, {}},
      {"duzudora_platform_vcl", {"duzudora/platform/vcl/"}, {"duzudora_platform"}},
      {"duzudora_core", {"duzudora/core/"}, {"duzudora_platform"}},
      {"duzudora_video", {"duzudora/video/"}, {"duzudora_core", "duzudora_platform_vcl", "zqlib_public"}},
      {"duzudora_paper", {"duzudora/paper/"}, {"duzudora_video"}},
      {"duzudora_overlays", {"duzudora/overlays/"}, {"duzudora_paper"}},
      {"duzudora_app", {"duzudora/app/"}, {"duzudora_overlays", "duzudora_core", "duzudora_platform_vcl"}},
  };
  return table;
}

}  // namespace duz_layering
