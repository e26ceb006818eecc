#pragma once
// Scope guard that logs entering and leaving a named scope at warning level.
namespace zqlib {

class DebugContext {
 public:
  // The name is kept by pointer, not copied.
  explicit DebugContext(const char* name);
  ~DebugContext();
  DebugContext(const DebugContext&) = delete;
  DebugContext& operator=(const DebugContext&) = delete;

 private:
  const char* name_;
};

}  // namespace zqlib
