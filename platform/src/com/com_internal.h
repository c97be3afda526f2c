#pragma once
// Classes the COM stand-in can create.

#include "win/objbase.h"

namespace vxplatform {

// Creates the audio device enumerator (mmdevice.cpp).
HRESULT createMMDeviceEnumerator(REFIID iid, void** object);
// Creates the Network List Manager (netmonitor.cpp).
HRESULT createNetworkListManager(REFIID iid, void** object);
// Creates a shell link (shelllink.cpp).
HRESULT createShellLink(REFIID iid, void** object);
// Creates the Active Desktop (desktop.cpp).
HRESULT createActiveDesktop(REFIID iid, void** object);

}  // namespace vxplatform
