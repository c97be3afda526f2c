/*
 * Answers three NetBIOS commands (list adapters, reset, adapter status) from a list of adapter
 * addresses, without any NetBIOS traffic. An adapter's number is its index in that list, so the
 * numbers from NCBENUM are valid in the other two commands while the list stays the same.
 */
#include "win/nb30.h"

#include <algorithm>
#include <cstring>

#include "sysinfo/sysinfo_internal.h"

UCHAR Netbios(PNCB ncb) {
  vxplatform::machineFactQuery("Netbios");
  if (!ncb) return NRC_ILLCMD;
  // Stores the result in both status fields, as a caller may look at either one.
  auto done = [ncb](UCHAR code) {
    ncb->ncb_retcode = code;
    ncb->ncb_cmd_cplt = code;
    return code;
  };
  const auto adapters = vxplatform::netbiosAdapters();
  if (!adapters) return done(NRC_SYSTEM);
  const size_t count = std::min<size_t>(adapters->size(), MAX_LANA);

  switch (ncb->ncb_command) {
    case NCBENUM: {
      if (!ncb->ncb_buffer || ncb->ncb_length < 1) return done(NRC_BUFLEN);
      LANA_ENUM lanas;
      std::memset(&lanas, 0, sizeof(lanas));
      lanas.length = static_cast<UCHAR>(count);
      for (size_t i = 0; i < count; ++i) lanas.lana[i] = static_cast<UCHAR>(i);
      const size_t n = std::min<size_t>(ncb->ncb_length, sizeof(lanas));
      std::memcpy(ncb->ncb_buffer, &lanas, n);
      // A short buffer gets what fits: three adapters need 4 bytes, so a length of 2 receives the
      // count and one number, with NRC_BUFLEN.
      return done(n < 1 + count ? NRC_BUFLEN : NRC_GOODRET);
    }
    case NCBRESET:
      return done(ncb->ncb_lana_num < count ? NRC_GOODRET : NRC_BRIDGE);
    case NCBASTAT: {
      if (ncb->ncb_lana_num >= count) return done(NRC_BRIDGE);
      if (!ncb->ncb_buffer || ncb->ncb_length < sizeof(ADAPTER_STATUS)) return done(NRC_BUFLEN);
      std::memset(ncb->ncb_buffer, 0, ncb->ncb_length);
      ADAPTER_STATUS status;
      std::memset(&status, 0, sizeof(status));
      const std::string& address = (*adapters)[ncb->ncb_lana_num];
      // A shorter address leaves zeros in the remaining bytes.
      std::memcpy(status.adapter_address, address.data(), std::min<size_t>(address.size(), 6));
      status.rev_major = 3;
      status.adapter_type = 0xFE;  // Ethernet
      std::memcpy(ncb->ncb_buffer, &status, sizeof(status));
      return done(NRC_GOODRET);
    }
    default:
      return done(NRC_ILLCMD);
  }
}
