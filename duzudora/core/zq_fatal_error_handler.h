#pragma once
// What happens with exceptions that tell of a damaged or exhausted process:
// out of memory, access violations and invalid pointers. Every exception
// logger hands the exception it has just logged to HandleException; other
// classes pass through without effect.
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace duzudora {

using TFatalErrorProc = void (*)();

class TFatalErrorHandler {
 public:
  // What the handler does; replaceable so that tests can watch it.
  struct TActions {
    void (*Dump)(const std::exception& E);  // an exception dump
    std::string (*MemoryReport)();          // the short memory report
    int32_t (*ProcessThreadCount)();        // threads of this process, 0 when unknown
  };

  // Set by a program before other threads run; nullptr clears.
  static void SetOutOfMemoryHandler(TFatalErrorProc AOutOfMemoryHandler);
  static void SetTooManyAccessViolationHandler(TFatalErrorProc AAccessViolationHandler);
  static void SetTooManyInvalidPointerHandler(TFatalErrorProc AInvalidPointerHandler);

  static void HandleException(const std::exception& E);
  // The exception being handled, if any.
  static void HandleCurrentException();
  static void HandleOutOfMemory(const std::exception& E);
  static void HandleAccessViolation(const std::exception& E);
  static void HandleInvalidPointer(const std::exception& E);

  static int32_t AccessViolationCount();
  static int32_t InvalidPointerCount();

  static TActions DefaultActions();
  // Installs actions (nullptr: the default ones); returns the previous ones.
  static TActions SetActions(const TActions* AActions);
  // The counters start again at 0 (tests).
  static void ResetCounters();
};

// Threads of this process, from /proc/self/task; 0 when it cannot be read.
int32_t GetProcessThreadCount();

}  // namespace duzudora
