/*
 * Sends reports as GET requests and keeps the failed ones as a JSON list in a stored cache, to be
 * sent again by a later run. An immediate report goes through report, whose finish handler inserts
 * it on failure. initPath loads the stored list and schedules a pass in which report4Cache and
 * resendNext send a few entries at a time, each success clearing its entry. m_listLock guards the
 * list, the resend queue and the in-flight count, while tasks and handlers on other threads reach
 * the object through m_gate.
 */
#include "framework/report/VxReportCore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutexLocker>
#include <QUrl>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/base/MThreadManager.h"
#include "framework/base/ProcessEnd.h"
#include "framework/network/NetworkMgr.h"
#include "framework/network/NetworkReply.h"
#include "framework/network/RequestTask.h"
#include "framework/utils/SystemUtil.h"
#include "framework/vexo/VexoAppUtil.h"

namespace {

// When the list is full, insert drops the oldest entry.
const int kMaxCachedReports = 1000;
// At most this many cached reports are sent at once, and never the whole network pool.
const int kMaxResendWindow = 3;

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Percent-encodes the UTF-8 bytes of text that are not unreserved; an escape already written
// ("%20") is kept, so encoded text stays as it is.
QByteArray encodeQueryPart(const QString& text) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = text.toUtf8();
  QByteArray out;
  // The worst case is three output bytes for each input byte.
  out.reserve(bytes.size() * 3);
  for (int i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (isUnreserved(c)) {
      // Example: "a b%20%" becomes "a%20b%20%25". The space is encoded, the written escape is
      // kept, and the last "%" has no two hex digits after it, so it is encoded itself.
      out.append(c);
    } else if (c == '%' && i + 2 < bytes.size() && isHex(bytes[i + 1]) && isHex(bytes[i + 2])) {
      out.append(bytes.mid(i, 3));
      i += 2;
    } else {
      const unsigned char u = static_cast<unsigned char>(c);
      out.append('%');
      out.append(hex[u >> 4]);
      out.append(hex[u & 0x0F]);
    }
  }
  return out;
}

// The query with each name and value percent-encoded; the "&" and the first "=" of each pair
// stay the separators.
QString encodeQuery(const QString& query) {
  QByteArray out;
  const QStringList pairs = query.split(QLatin1Char('&'));
  for (int i = 0; i < pairs.size(); ++i) {
    if (i > 0) out.append('&');
    const QString& pair = pairs[i];
    // "a=1=2&b c" becomes "a=1%3D2&b%20c": a later "=" belongs to the value, and a pair without
    // "=" is encoded whole.
    const int eq = pair.indexOf(QLatin1Char('='));
    if (eq < 0) {
      out.append(encodeQueryPart(pair));
    } else {
      out.append(encodeQueryPart(pair.left(eq)));
      out.append('=');
      out.append(encodeQueryPart(pair.mid(eq + 1)));
    }
  }
  return QString::fromLatin1(out);
}

}  // namespace

VxReportCore* VxReportCore::getInstance() {
  static VxReportCore instance;
  // Built after instance, so it is destroyed before it.
  static vxprocess::SingletonEnd end;
  return &instance;
}

VxReportCore::VxReportCore() : m_value1(3), m_value2(3000), m_value3(3000) { initGuid(); }

// Tasks and reply handlers hold a copy of m_gate instead of a pointer to this object, so they may
// outlive it. The gate is closed before any member is destroyed.
VxReportCore::~VxReportCore() { m_gate.close(); }

void VxReportCore::initGuid() {
  m_appStartGuid = SystemUtil::createGuId().toStdString();
  m_pageStartGuid = SystemUtil::createGuId().toStdString();
}

std::string VxReportCore::getAppStartGuid() { return m_appStartGuid; }

std::string VxReportCore::getPageStartGuid() { return m_pageStartGuid; }

QString VxReportCore::getXmlStorageDir() { return m_cacheFolder; }

QString VxReportCore::getXmlStorageFileName() { return m_cacheFileName; }

void VxReportCore::initPath(QString folder, QString strCacheFileName, int a, int b, int c) {
  if (m_pathInited) {
    // The cache is open and its entries are loaded: a second set-up would load them twice.
    LOG_WARNING("cache already set up, %s ignored", strCacheFileName.toUtf8().constData());
    return;
  }
  m_pathInited = true;
  m_value1 = a;
  m_value2 = b;
  m_value3 = c;
  m_cacheFileName = strCacheFileName;
  if (m_cacheFileName.isEmpty()) {
    LOG_ERROR("strCacheFileName is empty");
    m_cacheFileName = QStringLiteral("report4Pet.dat");
  }
  m_cacheFolder = folder;
  init();
  // Loaded before returning: a report failing meanwhile is appended after the loaded entries.
  initList();
  // The resend pass takes what the earlier run left, not reports that fail after this point.
  {
    const QList<QSharedPointer<VxReportData>> entries = getList4ReportData();
    QMutexLocker lock(&m_listLock);
    for (const auto& entry : entries) {
      // report sends only GET requests, so entries marked as POST stay in the list and are not
      // queued.
      if (!entry->isPost) m_resendQueue.push_back(entry);
    }
  }
  MThreadManager::getInstance()->addBackgroundTask(
      [gate = m_gate]() { gate.enter([](VxReportCore& core) { core.report4Cache(); }); });
}

void VxReportCore::initList() {
  const QString text = getValue(LIST_KEY, QString());
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  // An empty or unreadable stored text counts as no entries.
  if (!document.isArray()) return;
  const QJsonArray array = document.array();
  QList<QSharedPointer<VxReportData>> loaded;
  for (const QJsonValue& element : array) {
    const QJsonObject object = element.toObject();
    auto entry = QSharedPointer<VxReportData>::create();
    entry->data = object.value(QStringLiteral("data")).toString();
    entry->url = object.value(QStringLiteral("url")).toString();
    entry->isPost = object.value(QStringLiteral("isPost")).toBool();
    loaded.append(entry);
  }
  QMutexLocker lock(&m_listLock);
  const bool hadEntries = !m_list.isEmpty();
  // Loaded entries go in front, so the oldest stay first, where insert drops them. The store is
  // rewritten only when newer entries were merged in, as otherwise it already holds this list.
  m_list = loaded + m_list;
  if (hadEntries) setValue(LIST_KEY, getStrDataList());
}

void VxReportCore::report4Cache() {
  {
    QMutexLocker lock(&m_listLock);
    if (m_resendQueue.empty()) return;
  }
  // Requests are started and finish on the network manager's thread, so no result can arrive
  // before its handler is connected.
  if (!NetworkMgr::isInstantiated()) {
    // Without a network manager the pass is given up rather than creating one. The entries stay in
    // m_list and in the store, so a later run can try them.
    QMutexLocker lock(&m_listLock);
    m_resendQueue.clear();
    return;
  }
  NetworkMgr* manager = NetworkMgr::getInstance();
  QMetaObject::invokeMethod(
      manager,
      [gate = m_gate, manager]() {
        gate.enter([manager](VxReportCore& core) {
          {
            QMutexLocker lock(&core.m_listLock);
            // A maximum of 1 thread gives a window of 1, 3 threads give 2, and 10 give 3.
            core.m_resendWindow = qBound(1, manager->maxThreadCount() - 1, kMaxResendWindow);
          }
          core.resendNext(false);
        });
      },
      Qt::QueuedConnection);
}

// Fills the window: starts queued entries until the queue is empty or m_resendWindow requests are
// running. finishedOne first gives back the slot of a request that has ended. With a window of 3
// and five entries, the first call starts three and each finish starts another while entries
// remain.
void VxReportCore::resendNext(bool finishedOne) {
  for (;;) {
    QSharedPointer<VxReportData> entry;
    {
      QMutexLocker lock(&m_listLock);
      if (finishedOne) {
        --m_resendInFlight;
        finishedOne = false;
      }
      if (m_resendQueue.empty() || m_resendInFlight >= m_resendWindow) return;
      entry = m_resendQueue.front();
      m_resendQueue.pop_front();
      ++m_resendInFlight;
    }
    // Called without the lock held by this function, as report may take it and network work should
    // not block other users of the list.
    report(entry->url, entry->data, QString(), m_value1, true);
  }
}

// The prefix is joined directly to the query, so it must bring its own "&" if one is needed.
bool VxReportCore::report4Immediate(QString url, QString query, QString body, QString prefix) {
  return report(url, prefix + query, body, m_value1, false);
}

// The return value says nothing about the outcome, which is handled when the request finishes. For
// a cached entry the caller must already have counted the request in m_resendInFlight.
bool VxReportCore::report(QString url, QString query, QString body, int n, bool fromCache) {
  Q_UNUSED(body);
  Q_UNUSED(n);
  QString fullUrl = url;
  // Only the URL gets the encoded query. The handler below keeps the original text, because clear
  // finds an entry by its stored data.
  addParamsToUrl(fullUrl, query.isEmpty() ? query : encodeQuery(query));
  RequestTask task;
  task.nType = static_cast<int>(RequestType::Get);
  task.url = QUrl(fullUrl);
  task.mapRawHeaders.insert("Content-Type", "application/json");
  const QString version = QString::fromStdString(VexoAppUtil::getAppVersion());
  task.mapRawHeaders.insert("User-Agent", QString("%1 ulmatv-pcclient-%2_%3")
                                              .arg(QString::fromStdString(SystemUtil::getSystemVersion()))
                                              .arg(version)
                                              .arg(version)
                                              .toUtf8());
  NetworkReply* reply = NetworkMgr::getInstance()->addRequest(task);
  if (!reply) {
    if (fromCache) {
      // Refused (an empty or invalid URL): the entry stays cached and the pass goes on.
      QMutexLocker lock(&m_listLock);
      // Only the slot is given back: the caller is resendNext, whose loop goes on to the next
      // entry.
      --m_resendInFlight;
    }
    return true;
  }
  // With the reply as context, the connection ends with the reply. Being direct, the handler runs
  // on the thread that emits the signal.
  QObject::connect(
      reply, &NetworkReply::requestFinished, reply,
      [gate = m_gate, url, query, fromCache](const RequestTask& result) {
        if (result.uiBatchId != 0) return;
        gate.enter([&](VxReportCore& core) {
          if (result.bSuccess) {
            if (fromCache) {
              core.clear(query);
              LOG_INFO("Report local cache success! data: %s", query.toUtf8().constData());
            }
          } else if (!fromCache) {
            // Only a new report is inserted; a failed resend is still in the list, and inserting
            // it again would double it.
            core.insert(url, query, false);
            LOG_ERROR("Report fail : write to storage , data: %s", query.toUtf8().constData());
          }
          // Success or failure, the slot must be released, or the pass would stall once the window
          // was full.
          if (fromCache) core.resendNext(true);
        });
      },
      Qt::DirectConnection);
  return true;
}

void VxReportCore::insert(QString url, QString data, bool isPost) {
  {
    QMutexLocker lock(&m_listLock);
    if (m_list.size() >= kMaxCachedReports) m_list.removeFirst();
    auto entry = QSharedPointer<VxReportData>::create();
    entry->isPost = isPost;
    entry->url = url;
    entry->data = data;
    m_list.append(entry);
  }
  setValue(LIST_KEY, getStrDataList());
}

// Matches by data alone and removes just the first match, so two reports with equal data need two
// successful resends to go.
void VxReportCore::clear(QString data) {
  QMutexLocker lock(&m_listLock);
  for (int i = 0; i < m_list.size(); ++i) {
    if (m_list[i]->data == data) {
      m_list.removeAt(i);
      break;
    }
  }
  setValue(LIST_KEY, getStrDataList());
}

// initList and clear call this while holding m_listLock, so that lock must be recursive. An empty
// list gives an empty string, which initList reads back as no entries.
QString VxReportCore::getStrDataList() {
  QMutexLocker lock(&m_listLock);
  if (m_list.isEmpty()) return QString();
  QJsonArray array;
  for (const auto& entry : m_list) {
    QJsonObject object;
    object.insert(QStringLiteral("data"), entry->data);
    object.insert(QStringLiteral("isPost"), entry->isPost);
    object.insert(QStringLiteral("url"), entry->url);
    array.append(object);
  }
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// The list is a copy that can be walked without the lock, but the entries are shared with m_list.
QList<QSharedPointer<VxReportData>> VxReportCore::getList4ReportData() {
  QMutexLocker lock(&m_listLock);
  return m_list;
}

// url must not have a query yet. Empty params leave it unchanged, without a lone "?".
void VxReportCore::addParamsToUrl(QString& url, QString params) {
  if (!params.isEmpty()) url += QLatin1Char('?') + params;
}
