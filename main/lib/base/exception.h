#pragma once
// The library's exception family. Every failure the library reports by
// exception is a CException: a fixed-size message, built once at the throw
// site, that the exported functions hand to the host's exception handler.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace zqlib {

class CException : public std::exception {
 public:
  static constexpr int kMessageSize = 512;

  CException() noexcept;
  ~CException() override = default;

  // "Exception - <text>", cut to fit the message.
  void Format(const std::string& text) noexcept;
  // "Exception [<path>:<line>] - <text>", cut to fit the message; the
  // operation name is accepted for the throw sites but not printed.
  void FormatWithLocation(const std::string& text, const char* operation, const char* path,
                          int line) noexcept;

  const char* what() const noexcept override { return message_; }

 protected:
  char* MessageBuffer() noexcept { return message_; }

 private:
  char message_[kMessageSize];
};

// Raised by the lock classes.
class CSynchronException : public CException {
 public:
  using CException::CException;
};

// Carries the C runtime's current errno as "std lib error: <n> [<name: text>]".
class CStdLibErrException : public CException {
 public:
  CStdLibErrException() noexcept;
  // The "<name>: <text>" row for an errno value, "Unknown error no" outside
  // the table.
  static const char* ErrorName(int error) noexcept;
};

// Raised by the CData value tree and the fairy layer. It carries no source
// location: "Exception - Unknown token: <key text>" or
// "Exception - Unknown index: <position>" (constructors in cdata.cpp).
class CDataException : public CException {
 public:
  explicit CDataException(std::string_view keyText);
  explicit CDataException(uint64_t position);
};

class CRegexException : public CException {
 public:
  using CException::CException;
};

// Empty hook called just before every exception is built, so a debugger
// breakpoint here stops at every library failure. Never inlined.
void DebugBreakpoint();

// The throw path of the library: DebugBreakpoint, then the exception with
// its location. Used as `throw ConstructException(...)`.
CException ConstructException(const std::string& text, const char* operation, const char* path, int line);
CSynchronException ConstructSynchronException(const std::string& text, const char* operation,
                                              const char* path, int line);

}  // namespace zqlib
