#pragma once
// The program's base exception: every E... class derives from it and names
// itself, so log lines can say "<class name>: <message>".
#include <exception>
#include <string>

namespace duzudora {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

}  // namespace duzudora

// Declares an exception class `Name` deriving from `Base` with the base's
// constructors and its own class name.
#define DUZ_DECLARE_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Name; } \
  }
