#pragma once
// Two user lists are the same when names, roles and digests agree in order.
#include <cstring>
#include <vector>

#include "main/lib/base/users/user_manager.h"

namespace duzfuzz {

inline bool SameUsers(const std::vector<zqlib::UserRecord>& a, const std::vector<zqlib::UserRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].role != b[i].role ||
        std::memcmp(a[i].digest, b[i].digest, zqlib::kUserDigestSize) != 0)
      return false;
  return true;
}

}  // namespace duzfuzz
