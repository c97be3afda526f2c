/*
 * Reads src, act and param from a command line written in one of three forms. parse tries them in
 * a fixed order, first a deep link, then prefixed items, then options, and returns the number of
 * the form that matched. The deep link and the open-file act both end as the JSON text of an
 * "open" action, built by openActionJson. The class holds no state: results go out through the
 * reference parameters.
 */
#include "VxCmdParser.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/base/Log.h"
#include "framework/network/UrlForLog.h"

namespace {
const char kSchema[] = "vexopcclient://";
const int kSchemaSrc = 14;
const int kOpenFileAct = 4;

struct HostAction {
  const char* host;
  int act;
};
const HostAction kHostActions[] = {
    {"index", 1}, {"video", 2}, {"offline", 15}, {"playhistory", 16}, {"tray", 17},
};
const char* const kAcceptedKeys[] = {"source", "pos", "dc", "clipId", "videoId", "plId", "isInitWv"};

// {"action":"open","params":{...}} with the members in ascending key order, no blanks.
QString openActionJson(const nlohmann::json& params) {
  // The braces make an object, not an array, because each inner pair begins with a string.
  const nlohmann::json root = {{"action", "open"}, {"params", params}};
  return QString::fromStdString(root.dump());
}

bool isAcceptedKey(const QString& key) {
  for (const char* accepted : kAcceptedKeys) {
    if (key == QLatin1String(accepted)) return true;
  }
  return false;
}

void logResult(const char* method, int form, int src, int act, const QString& param) {
  Log::getInstance().log_info(__FILE__, method, __LINE__, "parse%d completed, src=%d,act=%d, param=%s", form, src, act,
                              UrlForLog::text(param).toUtf8().constData());
}
}  // namespace

int VxCmdParser::parse(const QStringList& args, int& src, int& act, QString& param) {
  // The deep link goes first because it sets all three results by itself; once one is recognised,
  // the other arguments are not read.
  if (parseAllBySchema(args, src, act, param)) {
    logResult("VxCmdParser::parse", 1, src, act, param);
    return 1;
  }
  if (parseByPrefix(args, src, act, param)) {
    logResult("VxCmdParser::parse", 2, src, act, param);
    return 2;
  }
  QCommandLineParser parser;
  parser.setApplicationDescription("VxCmdParser");
  const QCommandLineOption srcOption("src", "", "srouce", "0");
  const QCommandLineOption actOption("act", "", "action", "0");
  const QCommandLineOption paramOption("param", "", "param", "");
  const QCommandLineOption paramB64Option("paramb64", "", "paramb64", "");
  parser.addOption(srcOption);
  parser.addOption(actOption);
  parser.addOption(paramOption);
  parser.addOption(paramB64Option);
  parser.process(args);
  // An option counts only when it was given, so the "0" defaults above do not overwrite the
  // caller's values. A value that is not a number becomes 0.
  if (parser.isSet(srcOption)) src = parser.value(srcOption).toInt();
  if (parser.isSet(actOption)) act = parser.value(actOption).toInt();
  // --param wins when both are given. --paramb64 holds the Base64 of UTF-8 text: aGk= is read as
  // "hi".
  if (parser.isSet(paramOption)) {
    param = parser.value(paramOption);
  } else if (parser.isSet(paramB64Option)) {
    param = QString::fromUtf8(QByteArray::fromBase64(parser.value(paramB64Option).toLatin1()));
  }
  logResult("VxCmdParser::parse", 3, src, act, param);
  return 3;
}

bool VxCmdParser::parseAllBySchema(const QStringList& args, int& src, int& act, QString& param) {
  // Index 0 is the program path. A link with an unknown host does not stop the search, and the
  // first recognised one ends it.
  for (int i = 1; i < args.size(); ++i) {
    if (parseItemBySchema(args.at(i), src, act, param)) return true;
  }
  return false;
}

bool VxCmdParser::parseItemBySchema(const QString& arg, int& src, int& act, QString& param) {
  static const char kMethod[] = "VxCmdParser::parseItemBySchema";
  Log& log = Log::getInstance();
  if (arg.isEmpty()) {
    log.log_info(__FILE__, kMethod, __LINE__, "empty");
    return false;
  }
  if (!arg.startsWith(QLatin1String(kSchema))) {
    log.log_info(__FILE__, kMethod, __LINE__, "is not schemal protocol");
    return false;
  }
  const QUrl url(arg, QUrl::TolerantMode);
  const QString host = url.host(QUrl::FullyDecoded);
  const HostAction* found = nullptr;
  for (const HostAction& entry : kHostActions) {
    if (host == QLatin1String(entry.host)) found = &entry;
  }
  // Nothing has been written to the results up to here, so a false return leaves them as the
  // caller passed them.
  if (!found) {
    log.log_info(__FILE__, kMethod, __LINE__, "this action can't support!");
    return false;
  }
  act = found->act;
  // Starts as an empty object, so a link without accepted keys gives "params":{} and not null.
  nlohmann::json params = nlohmann::json::object();
  const auto items = QUrlQuery(url).queryItems();
  for (const auto& item : items) {
    log.log_debug(__FILE__, kMethod, __LINE__, "Key:%s, Value:%s", item.first.toUtf8().constData(),
                  item.second.toUtf8().constData());
    if (isAcceptedKey(item.first)) params[item.first.toStdString()] = item.second.toStdString();
  }
  param = openActionJson(params);
  src = kSchemaSrc;
  return true;
}

bool VxCmdParser::parseByPrefix(const QStringList& args, int& src, int& act, QString& param) {
  bool found = false;
  for (int i = 1; i < args.size(); ++i) {
    QString item = args.at(i).trimmed();
    if (item.startsWith(QLatin1String("act:"))) {
      act = item.remove(QLatin1String("act:")).toInt();
      found = true;
    } else if (item.startsWith(QLatin1String("src:"))) {
      src = item.remove(QLatin1String("src:")).toInt();
      found = true;
    } else if (item.startsWith(QLatin1String("params:"))) {
      param = item.remove(QLatin1String("params:"));
      found = true;
    } else {
      param = item;
    }
  }
  // Done after the loop, because the path may stand before or after its act. The arguments act:4
  // and a.mp4 give {"action":"open","params":{"filePath":"a.mp4"}}; the path needs no prefix.
  if (act == kOpenFileAct) {
    nlohmann::json params = nlohmann::json::object();
    params["filePath"] = param.toStdString();
    param = openActionJson(params);
  }
  return found;
}
