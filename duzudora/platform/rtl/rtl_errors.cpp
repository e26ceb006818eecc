/*
 * Builds the messages for files that fail to open or be created, ending in the system's text and
 * number: on Linux, error 2 gives "No such file or directory (2)".
 */
#include "duzudora/platform/rtl/rtl_errors.h"

#include <cstring>

namespace duzudora {

namespace {
std::string SystemText(int err) { return std::string(std::strerror(err)) + " (" + std::to_string(err) + ")"; }
}  // namespace

std::string FileOpenErrorText(const std::string& fileName, int err) {
  return "Cannot open file \"" + fileName + "\". " + SystemText(err);
}

std::string FileCreateErrorText(const std::string& fileName, int err) {
  return "Cannot create file \"" + fileName + "\". " + SystemText(err);
}

}  // namespace duzudora
