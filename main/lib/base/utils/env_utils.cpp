/*
 * Wraps getenv, setenv and atoi. The text-object forms pass c_str() on to the C-text forms, so a
 * name or value ends at its first NUL.
 */
#include "main/lib/base/utils/env_utils.h"

#include <cstdlib>

#include "main/lib/base/utils/text_utils.h"

namespace zqlib {

std::string GetEnvText(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives a null pointer, from which a std::string must not be built.
  return value ? std::string(value) : std::string();
}

std::string GetEnvText(const std::string& name) { return GetEnvText(name.c_str()); }

// The final 1 makes setenv replace an existing value; with 0 it would keep the old one and still
// report success.
int SetEnvText(const char* name, const char* value) { return setenv(name, value, 1); }

int SetEnvText(const std::string& name, const std::string& value) {
  return SetEnvText(name.c_str(), value.c_str());
}

bool HasEnv(const char* name) { return std::getenv(name) != nullptr; }

bool HasEnv(const std::string& name) { return HasEnv(name.c_str()); }

int GetEnvInt(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

int GetEnvInt(const std::string& name) { return GetEnvInt(name.c_str()); }

bool GetEnvBool(const char* name) {
  std::string value = GetEnvText(name);
  ToLowerInPlace(value);
  // "TRUE" and "2x" give true; "yes", "0", "-1" and an unset variable give false.
  return value == "true" || std::atoi(value.c_str()) > 0;
}

bool GetEnvBool(const std::string& name) { return GetEnvBool(name.c_str()); }

}  // namespace zqlib
