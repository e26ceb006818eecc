/*
 * Wraps Linux's membarrier call; ProcessBarrierAvailable registers the process once and must
 * return true before ProcessBarrier can be relied on.
 */
#include "duzudora/core/zq_process_barrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace duzudora {

bool ProcessBarrierAvailable() {
  static const bool registered =
      ::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return registered;
}

void ProcessBarrier() { ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

}  // namespace duzudora
