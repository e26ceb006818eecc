#pragma once
// The program's own locks and interlocked values.
//
// TCriticalSection is the program's class (it shadows the class library's
// one of the same name). Locks are used through their interfaces, held by
// std::shared_ptr, and hand out their operations bound to themselves through
// GetSynchMethods; a holder of those operations keeps its own reference to
// the lock for as long as it calls them.
//
// TZQCriticalSection and TZQMREWSynchronizer are the diagnostic locks: the
// flags given to the constructor choose once whether they only lock, or also
// log, count, time and keep the threads that wait; without flags their
// operations are those of the lock underneath.
#include "duzudora/core/zq_critical_section.h"
#include "duzudora/core/zq_interlocked.h"
#include "duzudora/core/zq_lock_diagnostics.h"
#include "duzudora/core/zq_mrew_synchronizer.h"
#include "duzudora/core/zq_plain_locks.h"
#include "duzudora/core/zq_universal_synchronizer.h"
