/*
 * Gives the calling thread a network of its own in which multicast works over loopback, and tells
 * whether loopback is already the only interface. The unshare comes first, since the interface
 * flags and the route set after it act on whatever namespace the thread is in by then. A set-up
 * step that fails leaves its name and the errno text in the caller's string.
 */
#include "tests/support/netns.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace duztest {
namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool LoopbackUpWithMulticast(std::string* why) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    *why = Errno("socket");
    return false;
  }
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads the current flags first, so that writing them back with the two added keeps the rest.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
    ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  if (!ok) *why = Errno("lo flags");
  if (ok) {
    rtentry rt{};
    auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = htonl(0xE0000000u);  // 224.0.0.0
    auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = htonl(0xF0000000u);  // /4
    reinterpret_cast<sockaddr_in*>(&rt.rt_gateway)->sin_family = AF_INET;
    rt.rt_flags = RTF_UP;
    char dev[] = "lo";
    rt.rt_dev = dev;
    // EEXIST counts as success: the route is already there, which is all the caller needs.
    if (::ioctl(fd, SIOCADDRT, &rt) != 0 && errno != EEXIST) {
      *why = Errno("multicast route");
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool OnlyLoopbackPresent() {
  ifaddrs* list = nullptr;
  // A failed listing counts as "not only loopback", which sends the test macro on to make a
  // private namespace.
  if (::getifaddrs(&list) != 0) return false;
  bool only = true;
  for (ifaddrs* a = list; a; a = a->ifa_next)
    if (a->ifa_name && std::strcmp(a->ifa_name, "lo") != 0) only = false;
  ::freeifaddrs(list);
  return only;
}

bool EnterPrivateNetwork(std::string* why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    *why = Errno("unshare(CLONE_NEWNET)");
    return false;
  }
  return LoopbackUpWithMulticast(why);
}

}  // namespace duztest
