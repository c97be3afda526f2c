#pragma once
// Layout of the loading page's texts.

#include <QFont>
#include <QString>

#include "framework/vxCommonGlobal.h"

namespace vxwidget {

// The letter spacing that spreads text's characters across width pixels: the free width divided
// among the gaps between them. A text of fewer than two characters has no gap and gets 0.
VXCOMMON_EXPORT int spreadLetterSpacing(const QString& text, const QFont& font, int width);

}  // namespace vxwidget
