/*
 * Reads two server answers into plain records: the video tabs with their wallpapers, and the
 * configuration of the wallpaper library. Both parse functions take the same path: check that the
 * text has a usable root object, store "code" and "msg", require an array in "data", then convert
 * its elements. The code is stored but not judged, so a true result speaks for the shape of the
 * answer and not for the server's verdict.
 */
#include "framework/vexo/wpGuide/WallPaperGuideData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "framework/utils/JsonUtil.h"

namespace {

// The answer's root object; false for a text that is empty, not JSON, or whose top level is not a non-empty
// object.
bool answerObject(const QString& text, QJsonObject& root) {
  if (text.isEmpty()) return false;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (doc.isNull() || !doc.isObject()) return false;
  root = doc.object();
  return !root.isEmpty();
}

void readInt(const QJsonObject& object, const char* key, int& field) {
  // Reset first, so that a reused record does not keep the number of an earlier answer. Callers
  // cannot tell a missing number from a 0.
  field = 0;
  JsonUtil::readInt(object, QLatin1String(key), field);
}

void readText(const QJsonObject& object, const char* key, QString& field) {
  // Cleared for the same reason as the numbers: a missing text ends up empty instead of stale.
  field.clear();
  JsonUtil::readText(object, QLatin1String(key), field);
}

// "code" and "msg" of an answer, then whether its "data" is an array.
bool readHead(const QJsonObject& root, int& code, QString& msg, QJsonArray& data) {
  // Stored before "data" is examined, so an answer refused for its "data" still leaves the
  // server's code and message for the caller.
  readInt(root, "code", code);
  readText(root, "msg", msg);
  const QJsonValue value = root.value(QLatin1String("data"));
  // A missing, null or object "data" is refused, while an empty array is accepted.
  if (!value.isArray()) return false;
  data = value.toArray();
  return true;
}

// An element that is not an object reads as one without members.
WallPaperData wallpaperFrom(const QJsonObject& object) {
  WallPaperData wallpaper;
  readInt(object, "id", wallpaper.id);
  readInt(object, "wallpaperId", wallpaper.wallpaperId);
  readText(object, "wallpaperUrl", wallpaper.wallpaperUrl);
  readInt(object, "wallpaperSort", wallpaper.wallpaperSort);
  return wallpaper;
}

WallPaperGuideVodTabItem tabFrom(const QJsonObject& object) {
  WallPaperGuideVodTabItem tab;
  // A tab's id is read as text, whereas a wallpaper's id is a number.
  readText(object, "id", tab.id);
  readText(object, "tabName", tab.tabName);
  readInt(object, "videoPointTime", tab.videoPointTime);
  readText(object, "buttonTitle", tab.buttonTitle);
  readInt(object, "displayDuration", tab.displayDuration);
  readInt(object, "promptToOpenApp", tab.promptToOpenApp);
  readInt(object, "tabDimension", tab.tabDimension);
  // A missing or unsuitable "wallpapers" member gives an empty array, so the tab is kept without
  // wallpapers.
  const QJsonArray wallpapers = object.value(QLatin1String("wallpapers")).toArray();
  // The wallpapers stay in the order of the answer; wallpaperSort is stored but not applied here.
  for (const QJsonValue& element : wallpapers) tab.wallpapers.append(wallpaperFrom(element.toObject()));
  return tab;
}

}  // namespace

WallPaperData::WallPaperData() = default;
WallPaperData::WallPaperData(const WallPaperData& other) = default;
WallPaperData::WallPaperData(WallPaperData&& other) noexcept = default;
WallPaperData& WallPaperData::operator=(const WallPaperData& other) = default;
WallPaperData& WallPaperData::operator=(WallPaperData&& other) noexcept = default;
WallPaperData::~WallPaperData() = default;

WallPaperGuideVodTabItem::WallPaperGuideVodTabItem() = default;
WallPaperGuideVodTabItem::WallPaperGuideVodTabItem(const WallPaperGuideVodTabItem& other) = default;
WallPaperGuideVodTabItem::WallPaperGuideVodTabItem(WallPaperGuideVodTabItem&& other) noexcept = default;
WallPaperGuideVodTabItem& WallPaperGuideVodTabItem::operator=(const WallPaperGuideVodTabItem& other) = default;
WallPaperGuideVodTabItem& WallPaperGuideVodTabItem::operator=(WallPaperGuideVodTabItem&& other) noexcept = default;
WallPaperGuideVodTabItem::~WallPaperGuideVodTabItem() = default;

WallPaperGuideVodTabData::WallPaperGuideVodTabData() = default;
WallPaperGuideVodTabData::WallPaperGuideVodTabData(const WallPaperGuideVodTabData& other) = default;
WallPaperGuideVodTabData::WallPaperGuideVodTabData(WallPaperGuideVodTabData&& other) noexcept = default;
WallPaperGuideVodTabData& WallPaperGuideVodTabData::operator=(const WallPaperGuideVodTabData& other) = default;
WallPaperGuideVodTabData& WallPaperGuideVodTabData::operator=(WallPaperGuideVodTabData&& other) noexcept = default;
WallPaperGuideVodTabData::~WallPaperGuideVodTabData() = default;

// Can fail halfway: an answer with "data": null updates code and msg, returns false, and leaves
// the tabs of an earlier parse in place.
bool WallPaperGuideVodTabData::parse(const QString& text, WallPaperGuideVodTabData* data) {
  QJsonObject root;
  if (!data || !answerObject(text, root)) return false;
  QJsonArray tabs;
  if (!readHead(root, data->code, data->msg, tabs)) return false;
  QList<WallPaperGuideVodTabItem> list;
  // Each array element gives one tab, so three elements mean three tabs even if one of them is not
  // an object and yields an empty tab.
  for (const QJsonValue& element : tabs) list.append(tabFrom(element.toObject()));
  // The finished list replaces the old one in one step, so tabs of two answers are not mixed.
  data->data = std::move(list);
  return true;
}

WallPaperPreLoadConf::WallPaperPreLoadConf() = default;
WallPaperPreLoadConf::WallPaperPreLoadConf(const WallPaperPreLoadConf& other) = default;
WallPaperPreLoadConf::WallPaperPreLoadConf(WallPaperPreLoadConf&& other) noexcept = default;
WallPaperPreLoadConf& WallPaperPreLoadConf::operator=(const WallPaperPreLoadConf& other) = default;
WallPaperPreLoadConf& WallPaperPreLoadConf::operator=(WallPaperPreLoadConf&& other) noexcept = default;
WallPaperPreLoadConf::~WallPaperPreLoadConf() = default;

// Uses the first element of "data" and ignores the rest.
bool WallPaperPreLoadConf::parse(const QString& text, WallPaperPreLoadConf* data) {
  QJsonObject root;
  if (!data || !answerObject(text, root)) return false;
  QJsonArray offers;
  if (!readHead(root, data->code, data->msg, offers)) return false;
  // An empty array still returns true and leaves the three texts as they were. WPPreLoader passes
  // a fresh record, finds its digest and address empty, and treats the answer as a configuration
  // error.
  if (!offers.isEmpty()) {
    // If the first element is not an object, this is an empty object and the three texts are
    // cleared.
    const QJsonObject first = offers.first().toObject();
    readText(first, "md5str", data->md5str);
    readText(first, "softName", data->softName);
    readText(first, "softUrl", data->softUrl);
  }
  return true;
}
