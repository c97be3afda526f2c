#pragma once
// Windows Sockets start-up. Sockets need no start-up here; the calls keep their counting.

#include "win/types.h"

#ifndef MAKEWORD
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
#endif

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define WSANOTINITIALISED 10093L
#define WSAVERNOTSUPPORTED 10092L

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// 0 on success; WSAVERNOTSUPPORTED for a version below 1.1.
int WSAStartup(WORD versionRequested, LPWSADATA data);
// 0 on success; -1 with WSANOTINITIALISED without a matching WSAStartup.
int WSACleanup();
