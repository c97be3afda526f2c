/*
 * Gathers a user's feedback or a crash report into one set of fields and passes it to a separate
 * upload program on its command line. Both kinds start from the same common fields; user feedback
 * then replaces three of them, while a crash report goes out with the defaults. The set becomes a
 * query string and then Base64 before the program is started. The version given to setMpVer
 * appears only in reports built after that call.
 */
#include "framework/vexo/js2native/FeedBackOperationImp.h"

#include <QDateTime>
#include <string>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppStorage.h"
#include "framework/vexo/VexoAppUtil.h"

namespace {

// The upload program gets this number as --act, which tells the two kinds of report apart.
const int kActUserFeedback = 1;
const int kActCrashReport = 4;

}  // namespace

FeedBackOperationImp::FeedBackOperationImp() = default;

FeedBackOperationImp::~FeedBackOperationImp() = default;

void FeedBackOperationImp::setMpVer(QString version) { mpVer = version; }

void FeedBackOperationImp::feedback4User(const QString& info, const QString& desc, const QString& contact) {
  QJsonObject object;
  // Must come first: it fills in defaults for contact, desc and info, and a later insert replaces
  // them. In the other order the user's own words would be lost.
  getParamData(object);
  object.insert(QStringLiteral("contact"), contact);
  object.insert(QStringLiteral("desc"), desc);
  object.insert(QStringLiteral("info"), info);
  upload(object, kActUserFeedback);
}

void FeedBackOperationImp::feedback4Crash() {
  QJsonObject object;
  // Nothing is replaced afterwards, so contact stays the uuid and desc the time stamp.
  getParamData(object);
  upload(object, kActCrashReport);
}

void FeedBackOperationImp::upload(const QJsonObject& object, int act) {
  callUploadProcess(StringUtil::jsonObjectToQueryString(object), act);
}

void FeedBackOperationImp::callUploadProcess(QString param, int act) {
  QString path = PathUtil::getModulePath();
  PathUtil::pathAddBackslash(path);
  path += QStringLiteral("vexoUpload" VX_EXE_SUFFIX);
  // Without the upload program the report is dropped; the log line is the only sign, as the caller
  // gets no result.
  if (!FileUtil::filePathIsExist(path, false)) {
    LOG_INFO("%s NOT EXISTS", path.toUtf8().constData());
    return;
  }
  // Base64 has no blanks or quotes, so the query string stays one argument whatever the user
  // typed. A crash report gives "--src 1 --act 4 --paramb64" and then the encoded text.
  const QString cmd = QStringLiteral("--src %1 --act %2 --paramb64 %3")
                          .arg(QString::number(1), QString::number(act), StringUtil::QStrToBase64(param));
  LOG_INFO("start upload process,, cmd = %s", cmd.toUtf8().constData());
  // Both wide strings are temporaries that live until this statement ends, so the pointers are
  // good only for the length of the call.
  CommonUtil::runApp(path.toStdWString().c_str(), cmd.toStdWString().c_str(), 0, 1, 0);
}

void FeedBackOperationImp::getParamData(QJsonObject& object) {
  const QString appVersion = QString::fromStdString(VexoAppUtil::getAppVersion());
  const QString resVersion = QString::fromStdString(VexoAppUtil::getResVersion());
  VexoAppStorage* store = VexoAppStorage::getInstance();
  // Versions "5.1" and "12" are sent as "5.1_12"; the second also goes out by itself as
  // hotAppVersion.
  object.insert(QStringLiteral("appVersion"), appVersion + QLatin1Char('_') + resVersion);
  object.insert(QStringLiteral("act"), QStringLiteral("feedback"));
  // Fields with nothing to report are put in as empty text, so their keys are still present in the
  // set.
  object.insert(QStringLiteral("guid"), QString());
  object.insert(QStringLiteral("deviceId"), QString::fromStdString(SystemUtil::getDid()));
  object.insert(QStringLiteral("flashVersion"), QString());
  object.insert(QStringLiteral("browser"), QStringLiteral("pcclient"));
  object.insert(QStringLiteral("os"), QString::fromStdString(SystemUtil::getSystemName()));
  object.insert(QStringLiteral("networkType"), QString());
  object.insert(QStringLiteral("ch"), StringUtil::cs2qs(VexoAppUtil::getVexoChannelId()));
  object.insert(QStringLiteral("url"), QString());
  object.insert(QStringLiteral("videoId"), QString());
  object.insert(QStringLiteral("info"), QStringLiteral("6008"));
  object.insert(QStringLiteral("contact"), store->getUuid());
  // The local time is taken while the fields are gathered, so it marks the building of the report,
  // not the upload.
  object.insert(QStringLiteral("desc"),
                QStringLiteral("BK-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HH:mm:ss")));
  object.insert(QStringLiteral("account"), store->getNickName());
  object.insert(QStringLiteral("platformVersion"), QString::fromStdString(SystemUtil::getSystemVersion()));
  object.insert(QStringLiteral("hotAppVersion"), resVersion);
  object.insert(QStringLiteral("mp_type"), QString());
  object.insert(QStringLiteral("is_soft"), QString());
  object.insert(QStringLiteral("decoder_type"), QString());
  object.insert(QStringLiteral("cpuInfo"), SystemUtil::getGpuInfo());
  object.insert(QStringLiteral("sdk_version"), QString());
  object.insert(QStringLiteral("mp_version"), mpVer);
}
