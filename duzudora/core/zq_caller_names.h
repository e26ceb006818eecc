#pragma once
// Caller names and call stacks: procedure names of signatures, callers and stack frames.
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace duzudora {

// Off: the caller and call-stack routines give their fixed texts.
void SetCallStackInfoAvailable(bool aAvailable);
bool CallStackInfoAvailable();

// ---- caller names and call stacks ------------------------------------------

// The procedure name of a compiler signature ("void duzudora::TFoo::Bar(int)"
// gives "TFoo.Bar").
std::string ProcNameFromSignature(std::string_view aSignature);
// The text after the last ".".
std::string ExtractShortProcName(std::string_view aName);

std::string CallerProcName(std::source_location aCaller = std::source_location::current());
std::string CallerProcLocation(std::source_location aCaller = std::source_location::current());
// Frames counted from the routine that calls these (0 = that routine).
std::string GetCallerProcName(int32_t aLevel, bool aFastStackWalk = false);
std::string GetCallerProcLocation(int32_t aLevel, bool aFastStackWalk = false);
std::string CallerOfCallerProcName();
std::string GetCallerShortProcName(int32_t aLevel);

struct TZQCallStackLocationInfo {
  const void* Address = nullptr;
  std::string UnitName;
  std::string ProcedureName;
  int32_t OffsetFromProcName = 0;
  int32_t LineNumber = 0;
  int32_t OffsetFromLineNumber = 0;
  std::string SourceName;
  std::string DebugInfo;
  std::string ModuleName;
};
using TZQCallStackLocationInfoArray = std::vector<TZQCallStackLocationInfo>;
// Frames counted from the routine that calls it; aIgnoreLevels more left out.
TZQCallStackLocationInfoArray GetCallStack(int32_t aIgnoreLevels);

// Where GetCallStack takes its frames from. A replaced source gets the
// caller's aIgnoreLevels and answers for the calling thread (tests give each
// thread the stack its log lines should name). nullptr: the process's own
// stack. Returns the previous source.
using TZQCallStackSource = TZQCallStackLocationInfoArray (*)(int32_t aIgnoreLevels);
TZQCallStackSource SetCallStackSource(TZQCallStackSource aSource);

}  // namespace duzudora
