// The layers of the program and the library and the arrows between them: one
// layer per build target, owning the folders the target is built from, using
// the targets it links. The table is written by the build from its own link
// lists (duz_write_layer_table), so the two cannot disagree.
#include "tests/layering/layering.h"

namespace duz_layering {

const std::vector<TLayer>& LayerTable() {
  static const std::vector<TLayer> table = {
#include "layering/layer_table.inc"
  };
  return table;
}

}  // namespace duz_layering
