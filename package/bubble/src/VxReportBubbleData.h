#pragma once

#include <QJsonObject>
#include <QString>

// The notice program's statistics reports. Each one is a GET of the log dispatcher's address that a
// detached vexoUpload (act 8) performs; the notice program never learns how it went.
class VxReportBubbleData {
 public:
  static VxReportBubbleData* getInstance();
  virtual ~VxReportBubbleData();

  void reportClickEvent(const QString& cont, const QString& cntp, const QString& mod, const QString& lob);
  void reportShowEvent(const QString& cntp, const QString& mod, const QString& lob);
  void reportPVEvent(const QString& cntp, const QString& lob);
  // The device and client query that every report starts with, followed by "&".
  QString commonParams();

 private:
  VxReportBubbleData();
  VxReportBubbleData(const VxReportBubbleData&) = delete;
  VxReportBubbleData& operator=(const VxReportBubbleData&) = delete;

  // The dispatcher's address with the common query and the event's own.
  QString reportUrl(const QJsonObject& event);
  // Starts vexoUpload beside this program with act 8 and the address; nothing when it is missing.
  void startUpload(const QString& url);
};
