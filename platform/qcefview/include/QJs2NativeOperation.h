#pragma once

#include <QJsonObject>
#include <QString>

#include "QCefSetting.h"

class QCefViewWidget;

// Delivers native events to a view's page.
class QCEFVIEW_EXPORT QJs2NativeOperation {
 public:
  // False without a view.
  bool notifyH5(const QString& event, const QJsonObject& body, QCefViewWidget* view, bool flag);
};
