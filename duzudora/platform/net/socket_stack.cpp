/*
 * Keeps the installed socket stack behind a mutex and falls back to a single POSIX stack, built on
 * first use, while none is installed.
 */
#include "duzudora/platform/net/socket_stack.h"

#include <mutex>

#include "duzudora/platform/net/posix_socket_stack.h"

namespace duzudora {

namespace {

std::mutex g_stackMutex;
ISocketStackPtr g_stack;  // null: the machine's

ISocketStackPtr MachineStack() {
  static const ISocketStackPtr stack = std::make_shared<PosixSocketStack>();
  return stack;
}

}  // namespace

ISocketStackPtr GetSocketStack() {
  {
    std::lock_guard lock(g_stackMutex);
    if (g_stack) return g_stack;
  }
  return MachineStack();
}

ISocketStackPtr SetSocketStack(ISocketStackPtr aStack) {
  std::lock_guard lock(g_stackMutex);
  // After the swap aStack holds the former stack, null when the machine's was in use.
  std::swap(g_stack, aStack);
  return aStack;
}

}  // namespace duzudora
