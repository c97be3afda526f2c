// A second file of the same module: its copies of the constants.
#include "framework/base/CommonDefine.h"

int secondUnitNetworkProgress() { return NetworkProgressEventType; }
int secondUnitReplyResult() { return ReplyResultEventType; }
int secondUnitWaitForIdleThread() { return WaitForIdleThreadEventType; }
int secondUnitRegister(QLatin1String name) { return registerCustomEventType(name); }
