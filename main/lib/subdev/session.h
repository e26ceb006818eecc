#pragma once
// Sessions: the interface, the state every session has, and the internal
// session the library makes for itself, which answers every query with 0 and
// completes every request at once with false.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zqlib {

class CInternalSession;

class ISession {
 public:
  using Completion = std::function<void(bool)>;

  virtual ~ISession() = default;
  virtual int32_t QueryFirst() const = 0;
  virtual int32_t QuerySecond() const = 0;
  virtual int32_t QueryThird() const = 0;
  virtual int32_t RequestFirst(int64_t argument, const Completion& done) = 0;
  virtual int32_t RequestSecond(int64_t argument, const Completion& done) = 0;
  virtual void NotifyFirst() = 0;
  virtual void NotifySecond() = 0;
  virtual int32_t QueryFourth() const = 0;
};

class ASession : public ISession {
 public:
  // The one maker of internal sessions; it reads no session state.
  static std::shared_ptr<CInternalSession> CreateInternalSession();

  void NotifyFirst() override {}

  int32_t GetLevel() const { return level_; }
  const std::string& GetFirstText() const { return firstText_; }
  bool GetFlag() const { return flag_; }
  const std::string& GetSecondText() const { return secondText_; }
  int64_t GetFirstNumber() const { return firstNumber_; }
  int64_t GetSecondNumber() const { return secondNumber_; }

 protected:
  ASession(int32_t level, bool flag) : level_(level), flag_(flag) {}

 private:
  int32_t level_;
  std::string firstText_;
  bool flag_;
  std::string secondText_;
  int64_t firstNumber_ = 0;
  int64_t secondNumber_ = 0;
};

class CInternalSession : public ASession {
 public:
  CInternalSession() : ASession(4, true) {}

  int32_t QueryFirst() const override { return 0; }
  int32_t QuerySecond() const override { return 0; }
  int32_t QueryThird() const override { return 0; }
  // Both call done(false) before they return; an empty done throws
  // std::bad_function_call.
  int32_t RequestFirst(int64_t argument, const Completion& done) override;
  int32_t RequestSecond(int64_t argument, const Completion& done) override;
  void NotifySecond() override {}
  int32_t QueryFourth() const override { return 0; }
};

}  // namespace zqlib
