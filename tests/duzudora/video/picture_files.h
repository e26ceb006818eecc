#pragma once
// Picture bytes and files for the display-resource tests: solid pictures in
// Qt's formats, uncompressed DDS files, a temporary client data folder and
// the test key pair of the encrypted resource file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/zq_keys.h"
#include "duzudora/video/zq_client_oem_handler.h"
#include "tests/support/fake_image_collection.h"

namespace duzudora::test {

// A 32-bit DDS file of one ARGB colour.
inline std::vector<uint8_t> SolidDds(uint32_t AARGB, uint32_t AWidth, uint32_t AHeight) {
  std::vector<uint8_t> b(128, 0);
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
  put(4, 124), put(8, 0x100F), put(12, AHeight), put(16, AWidth), put(20, AWidth * 4), put(28, 1);
  put(76, 32), put(80, 0x41), put(88, 32);
  put(92, 0x00FF0000u), put(96, 0x0000FF00u), put(100, 0x000000FFu), put(104, 0xFF000000u), put(108, 0x1000);
  for (uint32_t i = 0; i < AWidth * AHeight; ++i)
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(AARGB >> (8 * k)));
  return b;
}

inline void WriteBytes(const std::filesystem::path& APath, const std::vector<uint8_t>& ABytes) {
  std::filesystem::create_directories(APath.parent_path());
  std::ofstream(APath, std::ios::binary)
      .write(reinterpret_cast<const char*>(ABytes.data()), std::streamsize(ABytes.size()));
}

inline const TZQCrypKey& TestDataKey() {
  static const TZQCrypKey key = [] {
    TZQRSA pair(false);
    return TZQCrypKey{pair.PublicKey(), pair.PrivateKey()};
  }();
  return key;
}

// A client data folder of the test's own; the process-wide handler is made
// afresh over it and freed at the end.
class ClientDataFolderScope {
 public:
  ClientDataFolderScope()
      : Folder(std::filesystem::temp_directory_path() /
               ("duz_client_data_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        FSaved(ClientDataFolder) {
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    ClientDataFolder = Folder.string();
    SetDataKeyPair(TestDataKey());
    FreeClientOEMHandler();
  }
  ~ClientDataFolderScope() {
    FreeClientOEMHandler();
    ClientDataFolder = FSaved;
    std::filesystem::remove_all(Folder);
  }
  ClientDataFolderScope(const ClientDataFolderScope&) = delete;
  ClientDataFolderScope& operator=(const ClientDataFolderScope&) = delete;

  std::filesystem::path Folder;

 private:
  std::string FSaved;
};

// A picture's ZQData form.
inline IZQDataPtr PictureData(const std::string& AName, const std::string& AExtension,
                              const std::vector<uint8_t>& ABytes, bool ACheckRes = false) {
  IZQDataPtr data = CreateZQData();
  data->WriteBoolean("CheckResOnReplace", ACheckRes);
  data->WriteString("Name", AName);
  data->WriteText("Extension", std::u16string(AExtension.begin(), AExtension.end()));
  data->WriteRawData("Data", ABytes);
  return data;
}

}  // namespace duzudora::test
