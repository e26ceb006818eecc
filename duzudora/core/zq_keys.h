#pragma once
// The key pair of the program's encrypted data files. It is a setting: the
// key file that the setting names, a plain ZQData file with the raw items
// "Public" and "Private" (each half in the crypto library's export form).
// Without the file the pair is empty. The private half is taken only from a
// file that its owner alone may read, and is never logged.
#include <string>

#include "duzudora/core/cryvane.h"

namespace duzudora {

inline constexpr const char* kDataKeyPairFileName = "DataKeyPair.zqk";

// The setting: the key file's name; empty means kDataKeyPairFileName in the
// program's folder.
extern std::string DataKeyPairFile;

// The pair of the setting, read on first use.
TZQCrypKey DataKeyPair();
// Replaces the pair (a host that keeps it elsewhere; tests).
void SetDataKeyPair(const TZQCrypKey& aKey);

// The pair in a key file; empty when the file is absent or unreadable (the
// reason is logged). A private half in a file that others may read is left
// out.
TZQCrypKey ReadCrypKeyFile(const std::string& aFileName);

}  // namespace duzudora
