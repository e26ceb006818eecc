// Arbitrary bytes as a ZQData plain file: the loader checks the trailer
// before it touches the container; what loads saves back to the same file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_sys_utils.h"

using namespace duzudora;

namespace {

const std::string& FileName() {
  static const std::string name =
      (std::filesystem::temp_directory_path() / ("fuzz_zq_data_file_" + std::to_string(::getpid()) + ".zqd"))
          .string();
  return name;
}

void Write(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Write(FileName(), data, size);
  IZQDataPtr container = CreateZQData();
  container->WriteInteger("Before", 1);
  bool checksumPassed = false;
  try {
    container->LoadFromFile(FileName());
  } catch (const EZQDataException& e) {
    const std::string text = e.what();
    checksumPassed =
        text != "TZQData.LoadFromFile: CRC error" && text != "TZQData.LoadFromFile: Invalid stream format";
    // Refused before the stream load: unchanged; inside it: empty.
    if (!checksumPassed && (container->GetCount() != 1 || container->ReadInteger("Before", 0) != 1))
      std::abort();
    if (checksumPassed && container->GetCount() != 0) std::abort();
    std::remove(FileName().c_str());
    return 0;
  }
  const TBytes stream = container->SaveToBytes();
  container->SaveToFile(FileName());
  IZQDataPtr back = CreateZQData();
  back->LoadFromFile(FileName());
  std::remove(FileName().c_str());
  if (back->SaveToBytes() != stream) std::abort();
  return 0;
}
