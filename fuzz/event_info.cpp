// Outside bytes as an alarm event's info tree: the display text of every
// registered detector's parser for the event codes 0 to 20, and the CSV line
// of the plate parsers.
#include <cstdint>
#include <cstdlib>

#include "duzudora/overlays/zq_event_info_parser.h"
#include "fuzz/overlay_input.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IZQDataPtr input = duzfuzz::LoadOverlayInput(data, size);
  if (!input) return 0;
  TZQEventInfoParserList& parsers = EventInfoParserList();
  if (parsers.GetCount() == 0) std::abort();
  for (int32_t i = 0; i < parsers.GetCount(); ++i) {
    const TZQEventInfoParserClass parser = parsers.GetObject(i);
    // Each run gets the tree as it came: reading may add empty subtrees.
    for (int32_t code = 0; code <= 20; ++code) parser->ReadText(code, input->Clone());
    if (const auto* plate = dynamic_cast<const TZQLPREventInfoParser*>(parser)) {
      TZQLPREventInfoData record;
      const bool parsed = plate->Parse(input->Clone(), record);
      if (plate->ParseToCSV(0, input->Clone()).empty() == parsed) std::abort();
    }
  }
  return 0;
}
