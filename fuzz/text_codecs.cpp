// Outside text through the decoders of the hash and text helpers: Base64
// (strict and lenient), percent-decoding, hex digests, ISO durations and
// splitting must accept anything, and decode(encode(x)) must give x back.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "main/lib/base/utils/base64.h"
#include "main/lib/base/utils/md5/cmd5.h"
#include "main/lib/base/utils/text_utils.h"
#include "main/lib/base/utils/time_utils.h"

using namespace zqlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the input is caught.
  std::unique_ptr<char[]> exact(new char[size ? size : 1]);
  for (size_t i = 0; i < size; ++i) exact[i] = static_cast<char>(data[i]);
  const std::string text(exact.get(), size);
  const std::vector<uint8_t> bytes(data, data + size);

  (void)Base64Decode(exact.get(), size);
  (void)Base64Decode(bytes);
  (void)Base64DecodeLenient(text);
  (void)PercentDecode(text);
  uint8_t digest[16];
  CMD5::HexToDigest(digest, text);
  (void)ParseIsoDuration(text);
  const auto fields = SplitText(text, size ? text[0] : ':');
  size_t joined = fields.empty() ? 0 : fields.size() - 1;
  for (const auto& f : fields) joined += f.size();
  if (joined != size) std::abort();

  const int lineLength = size ? static_cast<int8_t>(data[0]) : 0;
  if (Base64Decode(Base64Encode(bytes, lineLength)) != bytes) std::abort();
  if (Base64DecodeLenient(Base64Encode(bytes, 0)) != bytes) std::abort();
  if (PercentDecode(PercentEncode(text)) != text) std::abort();
  return 0;
}
