/*
 * Negotiates a Winsock version and counts startups, so that each cleanup must match an earlier
 * successful startup.
 */
#include "win/winsock.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<int> g_startups{0};
}

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // The major version is the low byte: 0x0101 is 1.1 and passes, 0x0001 is 1.0 and is refused.
  const BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
  const BYTE minor = static_cast<BYTE>((versionRequested >> 8) & 0xFF);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (data) {
    std::memset(data, 0, sizeof(*data));
    data->wVersion = major >= 2 ? MAKEWORD(2, 2) : versionRequested;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
  }
  ++g_startups;
  return 0;
}

int WSACleanup() {
  int n = g_startups.load();
  // A failed exchange reloads n, so the count cannot drop below zero.
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : -1;
}
