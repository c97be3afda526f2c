/*
 * Keeps the player's preferences and the signed-in user's information in global.dat. init() loads
 * most preferences into members; getters answer from those, and setters update the member and the
 * store only when the value changes. Volume is read on first use, and the grey state is never
 * stored. User details are not cached: each getter fetches the stored JSON and parses it again, so
 * a new sign-in shows at once. init() has to run before the preferences are used.
 */
#include "framework/vexo/VexoAppStorage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <initializer_list>

#include "framework/base/CommonDefine.h"
#include "framework/base/Log.h"
#include "framework/utils/FileUtil.h"
#include "framework/vexo/VexoAppUtil.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/sddl.h"
#include "framework/base/ProcessEnd.h"

namespace {

const char kStoreFileName[] = "global.dat";

int toInt(const QString& text) { return text.toInt(nullptr, 10); }
// Any positive number counts as on, so "2" is true, while "-1" and text that is no number are
// false.
bool toFlag(const QString& text) { return toInt(text) > 0; }
QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// A member as text: a string as it is, a number as printf's %g writes it, anything else empty.
QString lenientText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  // Six significant digits are kept: 1 becomes "1", but 1234567 becomes "1.23457e+06". Long
  // numeric identifiers keep their digits only when stored as strings.
  if (value.isDouble()) return QString::number(value.toDouble(), 'g', 6);
  return QString();
}

// An explicit null counts as absent, so it is logged as not found.
bool missing(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

// A member of the signed-in user's information ("vipinfo", "isvip" for a nested one) as text.
// Its errors are logged under the caller's method name.
QString userInfoMember(const QString& text, const char* method, std::initializer_list<const char*> path) {
  // With no user signed in the text is empty, which is normal and therefore not logged.
  if (text.isEmpty()) return QString();
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    Log::getInstance().log_error(__FILE__, method, __LINE__, "data parse failed");
    return QString();
  }
  QJsonValue value = document.object();  // an array gives an empty object
  // Goes one level down per name: for {"vipinfo":{"isvip":1}} the path vipinfo, isvip ends at 1
  // and returns "1". A step into something that is no object finds nothing and logs the name it
  // was looking for.
  for (const char* name : path) {
    value = value.toObject().value(QLatin1String(name));
    if (missing(value)) {
      Log::getInstance().log_error(__FILE__, method, __LINE__, "not find %s", name);
      return QString();
    }
  }
  return lenientText(value);
}

// The store holds the signed-in user's ticket: a new file is made readable by its owner only.
void createOwnerOnlyFile(const QString& path) {
  // An existing file keeps the permissions it has, so this must run before anything else creates
  // the store.
  if (FileUtil::filePathIsExist(path, false)) return;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The P in the descriptor blocks entries inherited from the folder, which could otherwise let
  // other accounts read the file.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  const std::wstring file = path.toStdWString();
  // CREATE_NEW fails if the file has appeared since the check, so existing contents are never
  // truncated. The new file is left empty, and its handle is closed at once.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // The conversion allocated the descriptor, and attributes points to it, so it is freed only
  // after CreateFileW.
  LocalFree(descriptor);
}

}  // namespace

VexoAppStorage* VexoAppStorage::getInstance() {
  static VexoAppStorage instance;
  static vxprocess::SingletonEnd end;
  return &instance;
}

// Starting values until init() loads the stored ones. A volume of -1 means not read yet.
VexoAppStorage::VexoAppStorage()
    : volume(-1),
      volumeDisabled(false),
      danmuSwitch(false),
      danmuDisplayArea(0),
      danmuDisplaySpeed(0),
      danmuDisplayAlpha(0),
      skipVideoStartEnd(true),
      globalGray(false) {}

VexoAppStorage::~VexoAppStorage() = default;

QString VexoAppStorage::getXmlStorageDir() {
  QString path;
  if (!VexoAppUtil::getAppDataPath(path)) {
    LOG_ERROR("获取appdata目录失败");
    return QString();
  }
  path += QStringLiteral("dat/");
  // The folder has to exist before the store file can be created in it.
  FileUtil::createDir(path);
  createOwnerOnlyFile(path + kStoreFileName);
  return path;
}

QString VexoAppStorage::getXmlStorageFileName() { return QString::fromLatin1(kStoreFileName); }

// The defaults given here apply to missing keys and differ from the constructor's zeros: speed and
// alpha become 100. Volume is left out because getVolume() loads it.
void VexoAppStorage::init() {
  StorageBase::init();
  volumeDisabled = toFlag(getValue(key_player_voice_disable, QStringLiteral("0")));
  danmuSwitch = toFlag(getValue(key_player_barrage_state, QStringLiteral("0")));
  skipVideoStartEnd = toFlag(getValue(key_player_skip_start_end, QStringLiteral("1")));
  danmuDisplayArea = toInt(getValue(key_barrage_pos, QStringLiteral("0")));
  danmuDisplaySpeed = toInt(getValue(key_barrage_speed, QStringLiteral("100")));
  danmuDisplayAlpha = toInt(getValue(key_barrage_alpha, QStringLiteral("100")));
}

// Any negative member value means unread, so the store is consulted then, with 50 for a missing
// key.
int VexoAppStorage::getVolume() {
  if (volume < 0) volume = toInt(getValue(key_player_voice, QStringLiteral("50")));
  return volume;
}

// Before the first read the member is -1, so any volume from 0 up is written even if the store
// already holds it. The value is not clamped.
void VexoAppStorage::setVolume(int value) {
  if (value == volume) return;
  volume = value;
  setValue(key_player_voice, QString::number(value));
}

bool VexoAppStorage::isDisableVolume() { return volumeDisabled; }

// Muting is stored apart from the level, so the volume is still there when sound is enabled again.
void VexoAppStorage::disableVolume(bool disable) {
  if (disable == volumeDisabled) return;
  volumeDisabled = disable;
  setValue(key_player_voice_disable, flagText(disable));
}

bool VexoAppStorage::isDanmuSwitch() { return danmuSwitch; }

// Compares with the member, not the store. Before init() the member is false, so switching off
// then would leave a stored "1" in place.
void VexoAppStorage::setDanmuSwitch(bool on) {
  if (on == danmuSwitch) return;
  danmuSwitch = on;
  setValue(key_player_barrage_state, flagText(on));
}

int VexoAppStorage::getDanmuDisplayArea() { return danmuDisplayArea; }

void VexoAppStorage::setDanmuDisplayArea(int area) {
  if (area == danmuDisplayArea) return;
  danmuDisplayArea = area;
  setValue(key_barrage_pos, QString::number(area));
}

int VexoAppStorage::getDanmuDisplaySpeed() { return danmuDisplaySpeed; }

void VexoAppStorage::setDanmuDisplaySpeed(int speed) {
  if (speed == danmuDisplaySpeed) return;
  danmuDisplaySpeed = speed;
  setValue(key_barrage_speed, QString::number(speed));
}

int VexoAppStorage::getDanmuDisplayAlpha() { return danmuDisplayAlpha; }

void VexoAppStorage::setDanmuDisplayAlpha(int alpha) {
  if (alpha == danmuDisplayAlpha) return;
  danmuDisplayAlpha = alpha;
  setValue(key_barrage_alpha, QString::number(alpha));
}

bool VexoAppStorage::isSkipVideoStartEnd() { return skipVideoStartEnd; }

void VexoAppStorage::setSkipVideoStartEnd(bool skip) {
  if (skip == skipVideoStartEnd) return;
  skipVideoStartEnd = skip;
  setValue(key_player_skip_start_end, flagText(skip));
}

bool VexoAppStorage::getGlobalGray() { return globalGray; }

// Held in memory only, so each start of the process begins with false.
void VexoAppStorage::setGlobalGray(bool gray) { globalGray = gray; }

// Checks only that some text is stored. Malformed user information still counts as signed in,
// while getNickName() and getTicket() return empty.
bool VexoAppStorage::isLogined() { return !getValue(key_userinfo, QString()).isEmpty(); }

QString VexoAppStorage::getNickName() {
  return userInfoMember(getValue(key_userinfo, QString()), "VexoAppStorage::getNickName", {"nickName"});
}

QString VexoAppStorage::getTicket() {
  return userInfoMember(getValue(key_userinfo, QString()), "VexoAppStorage::getTicket", {"ticket"});
}

QString VexoAppStorage::getUuid() {
  return userInfoMember(getValue(key_userinfo, QString()), "VexoAppStorage::getUuid", {"uuid"});
}

// The flag comes back as text, "1" for a stored number 1. A JSON true would give an empty text.
QString VexoAppStorage::getUvip() {
  return userInfoMember(getValue(key_userinfo, QString()), "VexoAppStorage::getUvip", {"vipinfo", "isvip"});
}
