/*
 * Sorts exceptions by type into three groups, out of memory, access violation and invalid pointer,
 * and lets others pass without effect. The first group is reported, dumped and passed to its
 * handler every time. The other two are counted: early ones are dumped, later ones only counted,
 * and beyond a threshold each calls the handler set for its group. Counters and handlers are
 * atomics and the replaceable actions sit behind a mutex, all in one state object shared by the
 * process.
 */
#include "duzudora/core/zq_fatal_error_handler.h"

#include <dirent.h>

#include <mutex>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_async.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_exception_dump.h"
#include "duzudora/core/zq_mem.h"
#include "duzudora/core/zq_memory_usage_stats.h"
#include "duzudora/platform/rtl/rtl_errors.h"

namespace duzudora {

namespace {

constexpr int32_t kDumpedAccessViolations = 9;
constexpr int32_t kDumpedInvalidPointers = 29;
constexpr int32_t kHandlerThreshold = 1000;

void DumpOnly(const std::exception& E) {
  std::string fileName;
  DumpException(fileName, E);
}

std::string ShortMemoryReport() { return GetMemoryUsageReport(false); }

struct HandlerState {
  std::atomic<TFatalErrorProc> outOfMemory{nullptr};
  std::atomic<TFatalErrorProc> tooManyAccessViolations{nullptr};
  std::atomic<TFatalErrorProc> tooManyInvalidPointers{nullptr};
  std::atomic<int32_t> accessViolations{0};
  std::atomic<int32_t> invalidPointers{0};
  std::mutex actionsLock;
  TFatalErrorHandler::TActions actions = TFatalErrorHandler::DefaultActions();
};

HandlerState& State() {
  static HandlerState* state = new HandlerState();  // loggers of late finalisers still reach it
  return *state;
}

// Returns a copy so that the actions run without the lock. A failing dump logs its own exception,
// which can lead back here on the same thread, where a mutex still held would block it.
TFatalErrorHandler::TActions Actions() {
  HandlerState& s = State();
  std::lock_guard<std::mutex> guard(s.actionsLock);
  return s.actions;
}

void Call(TFatalErrorProc aHandler) {
  if (aHandler != nullptr) aHandler();
}

}  // namespace

int32_t GetProcessThreadCount() {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  int32_t count = 0;
  // The folder has one entry for each thread of the process; "." and ".." are skipped.
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count;
}

TFatalErrorHandler::TActions TFatalErrorHandler::DefaultActions() {
  return TActions{&DumpOnly, &ShortMemoryReport, &GetProcessThreadCount};
}

TFatalErrorHandler::TActions TFatalErrorHandler::SetActions(const TActions* AActions) {
  HandlerState& s = State();
  std::lock_guard<std::mutex> guard(s.actionsLock);
  TActions previous = s.actions;
  s.actions = AActions ? *AActions : DefaultActions();
  return previous;
}

void TFatalErrorHandler::SetOutOfMemoryHandler(TFatalErrorProc AOutOfMemoryHandler) {
  State().outOfMemory.store(AOutOfMemoryHandler);
}

void TFatalErrorHandler::SetTooManyAccessViolationHandler(TFatalErrorProc AAccessViolationHandler) {
  State().tooManyAccessViolations.store(AAccessViolationHandler);
}

void TFatalErrorHandler::SetTooManyInvalidPointerHandler(TFatalErrorProc AInvalidPointerHandler) {
  State().tooManyInvalidPointers.store(AInvalidPointerHandler);
}

int32_t TFatalErrorHandler::AccessViolationCount() { return State().accessViolations.load(); }

int32_t TFatalErrorHandler::InvalidPointerCount() { return State().invalidPointers.load(); }

void TFatalErrorHandler::ResetCounters() {
  // After this the dump ranges start over as well, so the next exceptions of both kinds are dumped
  // again.
  State().accessViolations.store(0);
  State().invalidPointers.store(0);
}

void TFatalErrorHandler::HandleException(const std::exception& E) {
  // EThread takes the out-of-memory path too, whose report also gives the thread counts.
  if (dynamic_cast<const EOutOfMemory*>(&E) || dynamic_cast<const EZQMemOutOfMemory*>(&E) ||
      dynamic_cast<const EThread*>(&E))
    HandleOutOfMemory(E);
  else if (dynamic_cast<const EAccessViolation*>(&E))
    HandleAccessViolation(E);
  else if (dynamic_cast<const EInvalidPointer*>(&E))
    HandleInvalidPointer(E);
}

void TFatalErrorHandler::HandleCurrentException() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
  }
}

void TFatalErrorHandler::HandleOutOfMemory(const std::exception& E) {
  const TActions actions = Actions();
  // Report and dump have their own try blocks, so a failed report does not prevent the dump, nor a
  // failed dump the call of the handler.
  try {
    LogDebugMessage(actions.MemoryReport() + Format(", Threads: %d (worker threads: %d + %d pending)",
                                                    {actions.ProcessThreadCount(), GetWorkerThreadCount(),
                                                     GetPendingWorkItemCount()}));
  } catch (...) {
  }
  try {
    actions.Dump(E);
  } catch (...) {
  }
  Call(State().outOfMemory.load());
}

void TFatalErrorHandler::HandleAccessViolation(const std::exception& E) {
  // fetch_add returns the count before this call, hence the added 1; unsigned arithmetic keeps
  // that addition defined at the largest value. Numbers 1 to 9 are dumped, 10 to 1000 only
  // counted, and from 1001 on each one calls the handler if set.
  const auto n = static_cast<int32_t>(static_cast<uint32_t>(State().accessViolations.fetch_add(1)) + 1u);
  if (n <= kDumpedAccessViolations)
    Actions().Dump(E);
  else if (n > kHandlerThreshold)
    Call(State().tooManyAccessViolations.load());
}

void TFatalErrorHandler::HandleInvalidPointer(const std::exception& E) {
  const auto n = static_cast<int32_t>(static_cast<uint32_t>(State().invalidPointers.fetch_add(1)) + 1u);
  // Here numbers 1 to 29 are dumped and 30 to 1000 only counted.
  if (n <= kDumpedInvalidPointers)
    Actions().Dump(E);
  else if (n > kHandlerThreshold)
    Call(State().tooManyInvalidPointers.load());
}

}  // namespace duzudora
