#pragma once
// Whether the archive code at work is 7-Zip's own, from the system's plug-in 7z.so, or the
// built-in one (see 7zHandler.h).

#include "Common/MyTypes.h"

namespace sevenzip {

// True when 7z handlers made now work through the plug-in: it is installed, passed its checks,
// and the environment variable VX_7Z_PLUGIN is not "off".
bool pluginInUse();
// The plug-in's version (major << 16 | minor) when it is in use; else 0.
UInt32 pluginVersion();

}  // namespace sevenzip
