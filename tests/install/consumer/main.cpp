// Uses both installed libraries: prints VXAbr's version text and a text through vxCommon and Qt.
#include <cstdio>
#include <string>

#include "VXABR/VXAbr.h"
#include "framework/utils/StringUtil.h"

int main() {
  const QString text = StringUtil::str2qs("vxCommon");
  std::printf("VXAbr %s, %s %d\n", vxabr_sdkVersion(), text.toUtf8().constData(),
              static_cast<int>(StringUtil::stringToWstring("four").size()));
  return 0;
}
