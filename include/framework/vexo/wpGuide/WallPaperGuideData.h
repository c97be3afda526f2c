#pragma once

#include <QList>
#include <QString>

#include "framework/vxCommonGlobal.h"

// The value records of the wallpaper guide's server answers. Every field is read leniently (JsonUtil): a
// missing member, or one of a kind that does not fit, leaves the field at 0 or the empty text.

// One wallpaper offered by a guide tab.
struct VXCOMMON_EXPORT WallPaperData {
  WallPaperData();
  WallPaperData(const WallPaperData& other);
  WallPaperData(WallPaperData&& other) noexcept;
  WallPaperData& operator=(const WallPaperData& other);
  WallPaperData& operator=(WallPaperData&& other) noexcept;
  ~WallPaperData();

  int id = 0;
  int wallpaperId = 0;
  QString wallpaperUrl;
  int wallpaperSort = 0;
};

// One guide tab of a video. The numbers are the player's and the server's; this library only carries them.
class VXCOMMON_EXPORT WallPaperGuideVodTabItem {
 public:
  WallPaperGuideVodTabItem();
  WallPaperGuideVodTabItem(const WallPaperGuideVodTabItem& other);
  WallPaperGuideVodTabItem(WallPaperGuideVodTabItem&& other) noexcept;
  WallPaperGuideVodTabItem& operator=(const WallPaperGuideVodTabItem& other);
  WallPaperGuideVodTabItem& operator=(WallPaperGuideVodTabItem&& other) noexcept;
  ~WallPaperGuideVodTabItem();

  QString id;
  QString tabName;
  int videoPointTime = 0;
  QString buttonTitle;
  int displayDuration = 0;
  int promptToOpenApp = 0;
  QList<WallPaperData> wallpapers;
  int tabDimension = 0;
};

// The answer of "/v2/vod/operate/tab/info": {"code", "msg", "data": [tab, ...]}.
class VXCOMMON_EXPORT WallPaperGuideVodTabData {
 public:
  WallPaperGuideVodTabData();
  WallPaperGuideVodTabData(const WallPaperGuideVodTabData& other);
  WallPaperGuideVodTabData(WallPaperGuideVodTabData&& other) noexcept;
  WallPaperGuideVodTabData& operator=(const WallPaperGuideVodTabData& other);
  WallPaperGuideVodTabData& operator=(WallPaperGuideVodTabData&& other) noexcept;
  ~WallPaperGuideVodTabData();

  // Reads the answer into `data` in place. False, with nothing written, for a null target, an empty text, a
  // text that is not JSON or whose top level is not a non-empty object; false, with "code" and "msg" written,
  // when "data" is not an array. Otherwise `data` is replaced by the answer's tabs and the result is true.
  // The spare texts are never touched.
  static bool parse(const QString& text, WallPaperGuideVodTabData* data);

  int code = 0;
  QString msg;
  QString spareText1;  // the player's own
  QString spareText2;  // the player's own
  QList<WallPaperGuideVodTabItem> data;
};

// The answer of "/pc/bind": where the wallpaper product's library is fetched and its MD5.
struct VXCOMMON_EXPORT WallPaperPreLoadConf {
  WallPaperPreLoadConf();
  WallPaperPreLoadConf(const WallPaperPreLoadConf& other);
  WallPaperPreLoadConf(WallPaperPreLoadConf&& other) noexcept;
  WallPaperPreLoadConf& operator=(const WallPaperPreLoadConf& other);
  WallPaperPreLoadConf& operator=(WallPaperPreLoadConf&& other) noexcept;
  ~WallPaperPreLoadConf();

  // Reads the answer into `data` in place; the failures as for WallPaperGuideVodTabData::parse. The three texts
  // come from the first element of "data"; an empty "data" array leaves them as they were. Parse into a fresh
  // record to get a clean one on failure.
  static bool parse(const QString& text, WallPaperPreLoadConf* data);

  int code = 0;
  QString msg;
  QString softName;
  QString softUrl;
  QString md5str;  // hexadecimal MD5 of the library file
};
