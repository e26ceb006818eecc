#pragma once
// Reading and setting process environment variables. Each takes the name as
// a C text or as a text object.
#include <string>

namespace zqlib {

// The value, or an empty text when the variable is not set.
std::string GetEnvText(const char* name);
std::string GetEnvText(const std::string& name);

// Sets (or replaces) the variable; an empty value sets an empty variable.
// Returns setenv's result (0 on success).
int SetEnvText(const char* name, const char* value);
int SetEnvText(const std::string& name, const std::string& value);

bool HasEnv(const char* name);
bool HasEnv(const std::string& name);

// atoi of the value; 0 when unset.
int GetEnvInt(const char* name);
int GetEnvInt(const std::string& name);

// True for "true" in any case, otherwise whether atoi of the value is above 0.
bool GetEnvBool(const char* name);
bool GetEnvBool(const std::string& name);

}  // namespace zqlib
