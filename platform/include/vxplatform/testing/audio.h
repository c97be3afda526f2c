#pragma once
// Control of the audio endpoint stand-in.

#include <string>
#include <vector>

#include "win/types.h"

namespace vxplatform {

struct AudioOutputDevice {
  std::wstring name;  // friendly name; empty: the property is absent
  std::wstring guid;  // endpoint GUID text as the property holds it; empty: absent
};

// Replaces this machine's output devices by the given list (tests).
void setAudioOutputDevices(const std::vector<AudioOutputDevice>& devices);
// Back to this machine's devices, read from ALSA's folder (default "/proc/asound").
void useMachineAudioOutputDevices(const std::string& asoundFolder = std::string());
// The active output devices as the enumerator lists them.
std::vector<AudioOutputDevice> audioOutputDevices();
// Makes creating the device enumerator fail with that result (S_OK: succeed again).
void setAudioEnumeratorResult(HRESULT result);

}  // namespace vxplatform
