/*
 * Gives lock diagnostics tests a predictable call stack and a searchable debug log. Threads
 * publish a made-up stack in their own thread-local array, and the fixture points the call stack
 * source at a function that returns the calling thread's array. Captured output is appended to one
 * string, so a search also finds lines taken earlier.
 */
#pragma once
// The scripted threads and the log capture the diagnostic lock tests share.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/platform/win/win_thread.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/step_thread.h"

namespace duzudora {

inline thread_local TZQCallStackLocationInfoArray t_stack;

inline TZQCallStackLocationInfoArray ThreadStack(int32_t) { return t_stack; }

inline void SetStack(std::span<const char* const> aNames) {
  t_stack.clear();
  int32_t line = 100;
  for (const char* name : aNames) {
    TZQCallStackLocationInfo info;
    info.ProcedureName = name;
    info.LineNumber = line++;
    t_stack.push_back(info);
  }
}

// A scripted thread with a name and a stack; it knows its id.
class TNamedThread : public TStepThread {
 public:
  TNamedThread(const char* aName, std::initializer_list<const char*> aStack) {
    // The list's backing array ends with the constructor call, so the closure owns a vector copy
    // of it; aName stays a bare pointer and must outlive the step.
    Run([this, aName, stack = std::vector<const char*>(aStack)] {
      SetCurrentThreadName(aName, {TZQThreadNameFlag::tnDontDebugPrintName});
      SetStack(stack);
      id = GetCurrentThreadId();
    });
  }
  uint32_t id = 0;
};

inline std::vector<std::string> LayoutOf(const IZQDataPtr& aData) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < aData->GetCount(); ++i)
    out.push_back(aData->GetName(i) + ":" + ZQDataTypeName(aData->GetDataType(i)));
  return out;
}

// A null registry counts as holding nothing; the cast only matches the list's element type.
inline bool Registered(const std::shared_ptr<TZQList<void*, int32_t>>& aRegistry, const void* aLock) {
  return aRegistry && aRegistry->Contains(const_cast<void*>(aLock));
}

class DiagnosticLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetCallStackSource(&ThreadStack);
    DebugOptions.SendOutputDebugString = true;
    static const char* const kMainStack[] = {"TMainTest.Body", "TMainTest.Run"};
    SetStack(kMainStack);
  }
  void TearDown() override {
    SetCallStackSource(previous_);
    t_stack.clear();
  }
  // Waits until the log holds aText; keeps everything logged so far.
  bool WaitForLine(const std::string& aText) {
    return WaitUntil([&] {
      log_ += capture_.Take();
      return log_.find(aText) != std::string::npos;
    });
  }
  std::string Log() { return log_ += capture_.Take(); }

  TDebugOutputCapture capture_;
  std::string log_;
  TZQCallStackSource previous_ = nullptr;
};

}  // namespace duzudora
