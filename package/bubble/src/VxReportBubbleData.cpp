/*
 * Builds the address of a statistics report and leaves the sending to a separate process. Each of
 * the three report methods collects its event's fields, reportUrl puts the dispatcher's address
 * and the common query in front, and startUpload hands the result to vexoUpload. The object keeps
 * no data between calls, so the reports do not depend on each other or on their order. A report
 * that cannot be started is logged and lost.
 */
#include "VxReportBubbleData.h"

#include <QDateTime>
#include <QProcess>
#include <QStringList>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/report/VxReportCore.h"
#include "framework/utils/FileUtil.h"
#include "framework/utils/PathUtil.h"
#include "framework/utils/StringUtil.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppIniCfg.h"
#include "framework/vexo/VexoAppUtil.h"
#include "win/user.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/UrlForLog.h"

namespace {

const char kDispatcherPath[] = "/dispatcher.do";

// The fields that clicks, shows and page views have in common. lob is URL-encoded here, while cntp
// goes in as given; lastp, ref and url are present but empty.
QJsonObject eventQuery(const char* logtype, const char* bid, const QString& cntp, const QString& lob) {
  QJsonObject event;
  event.insert("logtype", QString::fromLatin1(logtype));
  event.insert("bid", QString::fromLatin1(bid));
  event.insert("cntp", cntp);
  event.insert("lob", StringUtil::QUrlEncode(lob));
  event.insert("lastp", QString());
  event.insert("ref", QString());
  event.insert("url", QString());
  return event;
}

}  // namespace

VxReportBubbleData* VxReportBubbleData::getInstance() {
  static VxReportBubbleData instance;
  // Constructed after instance, so at program exit it is destroyed first, while instance still
  // exists.
  static vxprocess::SingletonEnd end;
  return &instance;
}

VxReportBubbleData::VxReportBubbleData() = default;

VxReportBubbleData::~VxReportBubbleData() = default;

void VxReportBubbleData::reportClickEvent(const QString& cont, const QString& cntp, const QString& mod,
                                          const QString& lob) {
  QJsonObject event = eventQuery("click", "22.5.5.5", cntp, lob);
  event.insert("cont", cont);
  event.insert("mod", mod);
  event.insert("label", QString());
  // Made anew for each call, so two clicks with the same values can still be told apart.
  event.insert("dc", SystemUtil::createGuId());
  const QString url = reportUrl(event);
  // The "act:8|params:" form appears in the log alone; the process gets the same values as --act
  // and --param in startUpload.
  LOG_INFO("start upload process, cmd = %s", UrlForLog::text(QStringLiteral("act:8|params:%1").arg(url)).toUtf8().constData());
  startUpload(url);
}

void VxReportBubbleData::reportShowEvent(const QString& cntp, const QString& mod, const QString& lob) {
  // Shows carry mod as clicks do, but no cont, label or dc.
  QJsonObject event = eventQuery("cv", "22.2.1", cntp, lob);
  event.insert("mod", mod);
  const QString url = reportUrl(event);
  LOG_INFO("start upload process, cmd = %s", UrlForLog::text(QStringLiteral("act:8|params:%1").arg(url)).toUtf8().constData());
  startUpload(url);
}

void VxReportBubbleData::reportPVEvent(const QString& cntp, const QString& lob) {
  const QString url = reportUrl(eventQuery("pv", "22.1.2", cntp, lob));
  LOG_INFO("start upload process, cmd = %s", UrlForLog::text(QStringLiteral("act:8|params:%1").arg(url)).toUtf8().constData());
  startUpload(url);
}

QString VxReportBubbleData::commonParams() {
  // QJsonObject keeps its keys sorted, so the order of these inserts has no effect on the query.
  VxReportCore* core = VxReportCore::getInstance();
  QJsonObject common;
  common.insert("abroad", QStringLiteral("0"));
  common.insert("ch", StringUtil::cs2qs(VexoAppUtil::getVexoChannelId()));
  common.insert("did", QString::fromStdString(SystemUtil::getDid()));
  common.insert("mac", QString::fromStdString(SystemUtil::getMacAddress()));
  // Milliseconds since the epoch, whereas "time" below is the local time as 14 digits. Both are
  // read for each report, so the query must not be kept and used again.
  common.insert("ntime", QString::number(QDateTime::currentMSecsSinceEpoch()));
  common.insert("paid", QString::fromStdString(core->getPageStartGuid()));
  common.insert("pix", QStringLiteral("%1*%2").arg(GetSystemMetrics(SM_CXSCREEN)).arg(GetSystemMetrics(SM_CYSCREEN)));
  common.insert("rch", QString());
  common.insert("rdc", QString());
  common.insert("rpos", QString());
  common.insert("sdkver", QStringLiteral("1.0.0"));
  common.insert("sessionid", QString::fromStdString(core->getAppStartGuid()));
  common.insert("sver", QString::fromStdString(SystemUtil::getSystemVersion()));
  common.insert("termid", QStringLiteral("8"));
  common.insert("time", QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
  common.insert("uuid", QString());
  common.insert("uvip", QStringLiteral("0"));
  // The app and resource versions joined by an underscore: 1.0 and 2.0 give 1.0_2.0.
  common.insert("ver", QString::fromStdString(VexoAppUtil::getAppVersion()) + QLatin1Char('_') +
                           QString::fromStdString(VexoAppUtil::getResVersion()));
  return StringUtil::jsonObjectToQueryString(common) + QLatin1Char('&');
}

QString VxReportBubbleData::reportUrl(const QJsonObject& event) {
  // The path starts with a slash, so the host must come without one at its end. commonParams ends
  // in "&", so the event's query can follow directly: .../dispatcher.do?<common>&<event>.
  return VexoAppIniCfg::getInstance()->getDispatcherHost() + kDispatcherPath + QLatin1Char('?') + commonParams() +
         StringUtil::jsonObjectToQueryString(event);
}

void VxReportBubbleData::startUpload(const QString& url) {
  QString program = PathUtil::getModulePath();
  PathUtil::pathAddBackslash(program);
  program += QStringLiteral("vexoUpload" VX_EXE_SUFFIX);
  if (!FileUtil::filePathIsExist(program, false)) {
    LOG_INFO("%s NOT EXISTS", program.toUtf8().constData());
    return;
  }
  // Nobody waits for the report or reads its output: it gets none of this program's streams,
  // so whoever reads this program's output is not kept waiting until the report is sent.
  QProcess upload;
  upload.setProgram(program);
  // The address is one element of the list, so its "&" and "?" need no quoting and no shell sees
  // them.
  upload.setArguments({"--src", "1", "--act", "8", "--param", url});
  upload.setStandardInputFile(QProcess::nullDevice());
  upload.setStandardOutputFile(QProcess::nullDevice());
  upload.setStandardErrorFile(QProcess::nullDevice());
  // True means that the process was started, not that the report arrived. The child is detached,
  // so it runs on when upload goes out of scope here.
  if (!upload.startDetached()) LOG_INFO("%s NOT STARTED", program.toUtf8().constData());
}
