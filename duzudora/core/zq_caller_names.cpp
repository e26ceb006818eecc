// Caller names and call stacks, from source locations, return addresses and stack walks.
#include "duzudora/core/zq_caller_names.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_debug_log_internal.h"

namespace duzudora {

namespace {

// Returned by the caller routines that give text while call-stack information is switched off;
// GetCallStack gives an empty array instead.
constexpr const char* kUnknownProcLocation = "Unknown proc location";
// Marks an address that has no symbol. GetCallerProcLocation also compares against this text, to
// avoid adding a line number to it.
constexpr const char* kInvalidProcLocation = "Invalid proc location";

std::atomic<TZQCallStackSource> g_callStackSource{nullptr};

}  // namespace

std::atomic<bool> g_callStackInfoAvailable{true};

// Turns a mangled symbol into readable C++. A name that does not demangle, such as a plain C
// function, comes back as it was. The demangler allocates its result with malloc, hence the free;
// freeing null does nothing.
std::string Demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : name;
  std::free(d);
  return out;
}

std::string CallerName(const std::source_location& loc) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ProcNameFromSignature(loc.function_name());
}

std::string CallerLocation(const std::source_location& loc) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return Format("%s(ln=%d)", {ProcNameFromSignature(loc.function_name()), loc.line()});
}

namespace {

// Frame `level` above the routine that called the public routine calling
// this (0: that routine).
__attribute__((noinline)) const void* ReturnAddress(int32_t level) {
  // Deeper stacks are cut at 64 frames, so a level beyond that gives null.
  constexpr int kMax = 64;
  void* frames[kMax];
  const int n = ::backtrace(frames, kMax);
  // With level 0, want is 2: frames[0] is this function, frames[1] the public routine and
  // frames[2] its caller. Inlining either of the first two would shift the count, hence the
  // noinline marks.
  const int want = level + 2;  // past this function and the public routine
  if (level < 0 || want >= n) return nullptr;
  return frames[want];
}

std::string ProcNameAt(const void* address) {
  Dl_info info{};
  // A null address, one outside the loaded modules and one with no known symbol all give the same
  // text.
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_sname == nullptr)
    return kInvalidProcLocation;
  return ProcNameFromSignature(Demangle(info.dli_sname));
}

}  // namespace

void SetCallStackInfoAvailable(bool aAvailable) { g_callStackInfoAvailable.store(aAvailable); }
bool CallStackInfoAvailable() { return g_callStackInfoAvailable.load(); }

// ---- caller names ------------------------------------------------------------------

std::string ProcNameFromSignature(std::string_view sig) {
  // Template arguments GCC appends: " [with T = int]".
  if (const size_t with = sig.find(" [with "); with != std::string_view::npos) sig = sig.substr(0, with);
  // The parameter list: the last top-level "(...)".
  size_t end = sig.size();
  // Counts brackets from the right, so those nested in the parameter list are passed over: in
  // "void TFoo::Set(void (*)(int))" the scan stops at the bracket after Set.
  int depth = 0;
  for (size_t i = sig.size(); i-- > 0;) {
    if (sig[i] == ')') {
      if (depth++ == 0 && end == sig.size()) end = i;
    } else if (sig[i] == '(') {
      if (--depth == 0) {
        end = i;
        break;
      }
    }
  }
  // Unbalanced brackets: keep the whole signature rather than cut at a wrong place.
  if (depth != 0) end = sig.size();
  std::string_view name = sig.substr(0, end);
  // The return type: up to the last blank outside template brackets.
  int angle = 0;
  size_t start = 0;
  // Blanks inside template brackets belong to the type, and the one after "operator" belongs to
  // names such as "operator bool". For "void TFoo::Bar" the blank at 4 makes start 5.
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<')
      ++angle;
    else if (name[i] == '>')
      --angle;
    else if (name[i] == ' ' && angle == 0 && !(i >= 8 && name.substr(i - 8, 8) == "operator"))
      start = i + 1;
  }
  name = name.substr(start);
  while (!name.empty() && (name.front() == '*' || name.front() == '&')) name.remove_prefix(1);
  if (name.substr(0, 10) == "duzudora::") name.remove_prefix(10);
  std::string out;
  // Turns "TFoo::Bar" into "TFoo.Bar"; a single colon is kept.
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      out += '.';
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

// Without a dot the whole name is returned, so the fixed texts pass through unchanged.
std::string ExtractShortProcName(std::string_view aName) {
  const size_t dot = aName.rfind('.');
  return std::string(dot == std::string_view::npos ? aName : aName.substr(dot + 1));
}

std::string CallerProcName(std::source_location aCaller) { return CallerName(aCaller); }
std::string CallerProcLocation(std::source_location aCaller) { return CallerLocation(aCaller); }

__attribute__((noinline)) std::string GetCallerProcName(int32_t aLevel, bool /*aFastStackWalk*/) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ProcNameAt(ReturnAddress(aLevel));
}

__attribute__((noinline)) std::string GetCallerProcLocation(int32_t aLevel, bool /*aFastStackWalk*/) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  const std::string name = ProcNameAt(ReturnAddress(aLevel));
  if (name == kInvalidProcLocation) return name;
  // The line is a fixed 0, giving texts such as "TFoo.Bar(ln=0)".
  return Format("%s(ln=%d)", {name, 0});  // no line tables here
}

__attribute__((noinline)) std::string CallerOfCallerProcName() {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ProcNameAt(ReturnAddress(1));
}

__attribute__((noinline)) std::string GetCallerShortProcName(int32_t aLevel) {
  if (!g_callStackInfoAvailable.load()) return kUnknownProcLocation;
  return ExtractShortProcName(ProcNameAt(ReturnAddress(aLevel + 1)));
}

// Returns the old source in the same atomic step, so that a caller can put it back later.
TZQCallStackSource SetCallStackSource(TZQCallStackSource aSource) {
  return g_callStackSource.exchange(aSource);
}

__attribute__((noinline)) TZQCallStackLocationInfoArray GetCallStack(int32_t aIgnoreLevels) {
  TZQCallStackLocationInfoArray result;
  if (!g_callStackInfoAvailable.load()) return result;
  // Loaded once into a local, so a concurrent SetCallStackSource cannot change the pointer between
  // the test and the call.
  if (const TZQCallStackSource source = g_callStackSource.load()) return source(aIgnoreLevels);
  constexpr int kMax = 128;
  void* frames[kMax];
  const int n = ::backtrace(frames, kMax);
  // Frame 0 is GetCallStack itself. With aIgnoreLevels 2 the result starts at frames[3]; a
  // negative value counts as 0.
  for (int i = 1 + (aIgnoreLevels > 0 ? aIgnoreLevels : 0); i < n; ++i) {
    TZQCallStackLocationInfo info;
    info.Address = frames[i];
    Dl_info dl{};
    // An address that cannot be resolved still gets an entry, holding just its Address.
    if (::dladdr(frames[i], &dl) != 0) {
      if (dl.dli_fname) info.ModuleName = dl.dli_fname;
      if (dl.dli_sname) {
        info.ProcedureName = ProcNameFromSignature(Demangle(dl.dli_sname));
        info.OffsetFromProcName = static_cast<int32_t>(static_cast<const char*>(frames[i]) -
                                                       static_cast<const char*>(dl.dli_saddr));
      }
    }
    result.push_back(std::move(info));
  }
  return result;
}

}  // namespace duzudora
