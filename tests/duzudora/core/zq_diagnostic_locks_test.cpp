// The diagnostic critical section and read/write synchroniser: what each
// flag set logs, counts and dumps. Threads are scripted step by step; each
// has a name and the call stack its log lines should name.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "duzudora/core/zq_critical_section.h"
#include "duzudora/core/zq_mrew_synchronizer.h"
#include "tests/duzudora/core/diagnostic_locks_fixture.h"

namespace duzudora {
namespace {

using CS = TZQCriticalSectionLogFlag;
using RW = TZQMREWLogFlag;

// Each make drops the pointer that Create returns, so the lock is created and destroyed inside the
// lambda and both kinds of line can be in the log when it returns.
TEST_F(DiagnosticLocks, CreationAndDestructionLinesNameTheFlags) {
  struct Case {
    std::function<void()> make;
    std::string line;
  };
  // The expected text lists flags in a fixed order, not that of the call: {csLogCreate,
  // csGenerateStats, csDontRegister} is logged as (csDontRegister, csGenerateStats, csLogCreate).
  const Case cases[] = {
      {[] { TZQCriticalSection::Create({CS::csLogCreate}); }, "(csLogCreate)"},
      {[] {
         TZQCriticalSection::Create({CS::csLogCreate, CS::csGenerateStats, CS::csDontRegister});
       },
       "(csDontRegister, csGenerateStats, csLogCreate)"},
      {[] { TZQCriticalSection::Create({CS::csLogDestroy}); }, "~TZQCriticalSection(0)"},
      {[] { TZQMREWSynchronizer::Create(TZQMREWLogFlagsSet::FromBits((1u << 6) | (1u << 10))); },
       "(rwLogSimultanReads, rwLogCreate)"},
      {[] { TZQMREWSynchronizer::Create({RW::rwLogDestroy}); }, "~TZQMREWSynchronizer(0, 0)"},
  };
  for (const Case& c : cases) {
    c.make();
    EXPECT_NE(Log().find(c.line), std::string::npos) << c.line << "\n" << log_;
  }
}

// One row drives both lock classes. An empty flag set keeps a lock out of its registry, a logging
// or statistics flag puts it in, and the DontRegister flag wins over a logging flag.
TEST_F(DiagnosticLocks, DiagnosticLocksEnterTheirRegistryUnlessTold) {
  struct Case {
    TZQCriticalSectionLogFlagsSet cs;
    TZQMREWLogFlagsSet rw;
    bool registered;
  };
  const Case cases[] = {
      {{}, {}, false},
      {{CS::csGenerateStats}, {RW::rwGenerateStats}, true},
      {{CS::csLogEnter}, {RW::rwLogBeginRead}, true},
      {{CS::csLogEnter, CS::csDontRegister}, {RW::rwLogBeginRead, RW::rwDontRegister}, false},
  };
  for (const Case& c : cases) {
    auto cs = TZQCriticalSection::Create(c.cs);
    auto rw = TZQMREWSynchronizer::Create(c.rw);
    // The addresses are taken while the locks live, because reset() empties the pointers.
    // Afterwards they serve only as search keys and are not dereferenced.
    const void* csAt = cs.get();
    const void* rwAt = rw.get();
    EXPECT_EQ(Registered(ZQCriticalSectionRegistry(), csAt), c.registered);
    EXPECT_EQ(Registered(ZQMREWSynchronizerRegistry(), rwAt), c.registered);
    // Destruction must take the entry out again, or the registry would keep a dangling address.
    cs.reset();
    rw.reset();
    EXPECT_FALSE(Registered(ZQCriticalSectionRegistry(), csAt));
    EXPECT_FALSE(Registered(ZQMREWSynchronizerRegistry(), rwAt));
  }
}

}  // namespace
}  // namespace duzudora
