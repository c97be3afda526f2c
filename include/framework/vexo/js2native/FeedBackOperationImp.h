#pragma once

#include <QJsonObject>
#include <QString>

#include "framework/vxCommonGlobal.h"

// Feedback and crash reports for the player: the facts about the client and the machine, as a
// URL query, handed to the upload program beside the running program.
class VXCOMMON_EXPORT FeedBackOperationImp {
 public:
  FeedBackOperationImp();
  ~FeedBackOperationImp();

  // The player's version, sent as "mp_version".
  void setMpVer(QString version);
  // A user's feedback: the report with the user's info, description and contact (act 1).
  void feedback4User(const QString& info, const QString& desc, const QString& contact);
  // A crash report: the report as it stands, crash reports packed beside the logs (act 4).
  void feedback4Crash();
  // Starts the upload program with "--src 1 --act <act> --paramb64 <Base64 of the UTF-8 query>",
  // without waiting; logs and does nothing when the program is missing.
  void callUploadProcess(QString param, int act);

 private:
  void getParamData(QJsonObject& object);
  void upload(const QJsonObject& object, int act);

  QString mpVer;
};
