#pragma once
// A whole file in one read: the binaries the export tests inspect are tens of
// megabytes under the sanitizers, too many for a byte-wise stream iterator.
#include <fstream>
#include <vector>

namespace duztest {

// The file's bytes; none when it cannot be read.
inline std::vector<char> FileBytes(const char* path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  std::vector<char> bytes(static_cast<size_t>(file.tellg()));
  file.seekg(0);
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  return bytes;
}

}  // namespace duztest
