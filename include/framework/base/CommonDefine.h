/*
 * Gives separate parts of the code fixed texts to meet on, and hands out Qt event numbers that
 * agree between source files. The strings are plain values built by static initialisers, so within
 * one source file they are ready for globals defined after the include. An event name works as the
 * key under which GlobalObserver stores a listener and later looks it up, so both sides must use
 * the same text. The event types take another path: registerCustomEventType keeps one map from
 * name to number, and the constants at the end are filled from it as each including file is
 * initialised.
 */
#pragma once
// Words shared by the library, the programs and the player: bus event names, store keys, page
// paths and titles, and the named custom event types. Every file that includes this header holds
// its own copy of each constant; the values are the same everywhere.

#include <QEvent>
#include <QLatin1String>
#include <QString>

#include <cstring>
#include <map>
#include <string>

// Executable suffix of the platform's programs.
#ifndef VX_EXE_SUFFIX
#define VX_EXE_SUFFIX ""
#endif

// ---------------------------------------------------------------------------------------------
// Event names (compared exactly, case-sensitively)

static const QString ON_PET_SWITCH = QString::fromUtf8("ON_PET_SWITCH");
static const QString ON_PLAYER_INFO_CHANGE = QString::fromUtf8("ON_PLAYER_INFO_CHANGE");
// Holds the same text as EVT_USER_INFO_CHANGE further down, so the two constants are one event on
// the bus: a listener registered under either is reached through the other. ON_PLAYER_INFO_CHANGE
// is a different text and a separate event.
static const QString userInfoChange = QString::fromUtf8("userInfoChange");
static const QString ON_WINDOW_MOUSELEAVE = QString::fromUtf8("ON_WINDOW_MOUSELEAVE");
static const QString ON_WINDOW_VISIBILITY_CHANGE = QString::fromUtf8("ON_WINDOW_VISIBILITY_CHANGE");
static const QString StartInstallWPDllEvent = QString::fromUtf8("StartInstallWPDllEvent");
static const QString onAdVideoEos = QString::fromUtf8("onAdVideoEos");
// The names around here differ by a word or less: onAdVideoEos, onAllAdVideoEos and onAllVideoEnd
// are three separate events, and a listener of one gets nothing raised under another.
static const QString onAdVideoError = QString::fromUtf8("onAdVideoError");
static const QString onAllAdVideoEos = QString::fromUtf8("onAllAdVideoEos");
static const QString onAllVideoEnd = QString::fromUtf8("onAllVideoEnd");
static const QString appUpgradeBridge = QString::fromUtf8("appUpgradeBridge");
static const QString onBarrageDataLoadComplete = QString::fromUtf8("onBarrageDataLoadComplete");
static const QString onBarrageDataLoadReady = QString::fromUtf8("onBarrageDataLoadReady");
static const QString onBarrageSendCallback = QString::fromUtf8("onBarrageSendCallback");
static const QString onBarrageSettingAlphaChange = QString::fromUtf8("onBarrageSettingAlphaChange");
static const QString onBarrageSettingPosChange = QString::fromUtf8("onBarrageSettingPosChange");
static const QString onBarrageSettingSpeedChange = QString::fromUtf8("onBarrageSettingSpeedChange");
static const QString onBarrageSwitchOpen = QString::fromUtf8("onBarrageSwitchOpen");
static const QString downloadBridge = QString::fromUtf8("downloadBridge");
static const QString onDownloadEvt = QString::fromUtf8("onDownloadEvt");
static const QString download_path_change = QString::fromUtf8("download_path_change");
static const QString file_associations_change = QString::fromUtf8("file_associations_change");
static const QString onAdPlayerLeftButtonUp = QString::fromUtf8("onAdPlayerLeftButtonUp");
static const QString TYPE_GLOBAL_GRAY_CHANGE = QString::fromUtf8("TYPE_GLOBAL_GRAY_CHANGE");
static const QString onJump2HomePage = QString::fromUtf8("onJump2HomePage");
static const QString main_quit_type_change = QString::fromUtf8("main_quit_type_change");
static const QString onMainDlgActive = QString::fromUtf8("onMainDlgActive");
static const QString onMainPageLoadComplete = QString::fromUtf8("onMainPageLoadComplete");
static const QString onNetworkChangeEvt = QString::fromUtf8("onNetworkChangeEvt");
static const QString onNetworkDisconnectedBufferNoenough = QString::fromUtf8("onNetworkDisconnectedBufferNoenough");
static const QString onOfflineFileParseFailed = QString::fromUtf8("onOfflineFileParseFailed");
static const QString onOfflinePlaySettingNextvideo = QString::fromUtf8("onOfflinePlaySettingNextvideo");
static const QString onOfflinePlayVideoOffEmpty = QString::fromUtf8("onOfflinePlayVideoOffEmpty");
static const QString ON_PLUGIN_STATE_CHANGE = QString::fromUtf8("ON_PLUGIN_STATE_CHANGE");
static const QString ON_WINDOW_MAX_SIZE_CHANGE = QString::fromUtf8("ON_WINDOW_MAX_SIZE_CHANGE");
static const QString ON_PET_ENTRY_CHANGE = QString::fromUtf8("ON_PET_ENTRY_CHANGE");
static const QString onPlayer1stLayerDataLoadComplete = QString::fromUtf8("onPlayer1stLayerDataLoadComplete");
static const QString onPlayer1stLayerDataLoadSwitch = QString::fromUtf8("onPlayer1stLayerDataLoadSwitch");
static const QString onPlayer2ndLayerDataLoadComplete = QString::fromUtf8("onPlayer2ndLayerDataLoadComplete");
static const QString onPlayer2ndLayerDataLoadSwitch = QString::fromUtf8("onPlayer2ndLayerDataLoadSwitch");
static const QString onPlayer2ndLayerDataReloadSwitchClarity = QString::fromUtf8("onPlayer2ndLayerDataReloadSwitchClarity");
static const QString onPlayer3thLayerDataFailSwitchClarity = QString::fromUtf8("onPlayer3thLayerDataFailSwitchClarity");
static const QString onPlayerAbrClaritySwitchEvt = QString::fromUtf8("onPlayerAbrClaritySwitchEvt");
static const QString onPlayerBarrageSwitchDataLoadComplete = QString::fromUtf8("onPlayerBarrageSwitchDataLoadComplete");
static const QString onPlayerClarityIsAbrEvt = QString::fromUtf8("onPlayerClarityIsAbrEvt");
static const QString onPlayerSettingClick = QString::fromUtf8("onPlayerSettingClick");
static const QString onPlayerSpeedClick = QString::fromUtf8("onPlayerSpeedClick");
static const QString onPlayerDisableVoice = QString::fromUtf8("onPlayerDisableVoice");
static const QString onPlayerEos = QString::fromUtf8("onPlayerEos");
static const QString onPlayerError = QString::fromUtf8("onPlayerError");
// Not interchangeable with onPlayerWinFullScreen below, which is a separate text; the same holds
// for onPlayerUnFullScreen and onPlayerWinUnFullScreen.
static const QString onPlayerFullScreen = QString::fromUtf8("onPlayerFullScreen");
static const QString onPlayerHideArrow = QString::fromUtf8("onPlayerHideArrow");
static const QString onPlayerLeftButtonDoubleClick = QString::fromUtf8("onPlayerLeftButtonDoubleClick");
static const QString onPlayerLeftButtonUp = QString::fromUtf8("onPlayerLeftButtonUp");
static const QString onPlayerLoadingAnimHide = QString::fromUtf8("onPlayerLoadingAnimHide");
static const QString onPlayerNextVideoDataLoadComplete = QString::fromUtf8("onPlayerNextVideoDataLoadComplete");
static const QString onPlayerOpenVoice = QString::fromUtf8("onPlayerOpenVoice");
static const QString onPlayerOpenVip = QString::fromUtf8("onPlayerOpenVip");
static const QString onPlayerPause = QString::fromUtf8("onPlayerPause");
static const QString onPlayerPlay = QString::fromUtf8("onPlayerPlay");
// onPlayerPrepared and onPlayerPrepareComplete are two events; neither text stands in for the
// other when listeners are matched.
static const QString onPlayerPrepared = QString::fromUtf8("onPlayerPrepared");
static const QString onPlayerPrepareComplete = QString::fromUtf8("onPlayerPrepareComplete");
static const QString onPlayerRefresh = QString::fromUtf8("onPlayerRefresh");
static const QString onPlayerReset = QString::fromUtf8("onPlayerReset");
static const QString onPlayerSeekComplete = QString::fromUtf8("onPlayerSeekComplete");
static const QString onPlayerSeekVideoPlace = QString::fromUtf8("onPlayerSeekVideoPlace");
static const QString onPlayerChannelWinWidth = QString::fromUtf8("onPlayerChannelWinWidth");
static const QString onPlayerShortcutKeyBracket = QString::fromUtf8("onPlayerShortcutKeyBracket");
static const QString onPlayerShortcutKeyEscape = QString::fromUtf8("onPlayerShortcutKeyEscape");
static const QString onPlayerShortcutKeySpace = QString::fromUtf8("onPlayerShortcutKeySpace");
// UpDown is a single name, while LeftRight is split into an Up name and a Down name. A listener
// record holds one event name, so a receiver that wants both LeftRight events needs two
// registrations.
static const QString onPlayerShortcutKeyUpDown = QString::fromUtf8("onPlayerShortcutKeyUpDown");
static const QString onPlayerShortcutKeyLeftRightUp = QString::fromUtf8("onPlayerShortcutKeyLeftRightUp");
static const QString onPlayerShortcutKeyLeftRightDown = QString::fromUtf8("onPlayerShortcutKeyLeftRightDown");
static const QString onPlayerShowArrow = QString::fromUtf8("onPlayerShowArrow");
static const QString onPlayerSmallWin = QString::fromUtf8("onPlayerSmallWin");
// The text is the identifier, spelling included. Changing it here reaches the code that uses the
// constant, but not code that writes the same text as a literal, and the two would then no longer
// meet.
static const QString onPlayerSpeedWraning = QString::fromUtf8("onPlayerSpeedWraning");
static const QString onPlayerStandWin = QString::fromUtf8("onPlayerStandWin");
static const QString onPlayerStartSinceRecord = QString::fromUtf8("onPlayerStartSinceRecord");
static const QString onPlayerStatusChange = QString::fromUtf8("onPlayerStatusChange");
static const QString onPlayerSwitchAndSetVideoKy = QString::fromUtf8("onPlayerSwitchAndSetVideoKy");
static const QString onPlayerSwitchClarityClick = QString::fromUtf8("onPlayerSwitchClarityClick");
static const QString onPlayerSwitchClaritySwitching = QString::fromUtf8("onPlayerSwitchClaritySwitching");
static const QString onPlayerTipClaritySwitchFail = QString::fromUtf8("onPlayerTipClaritySwitchFail");
static const QString onPlayerTipClaritySwitchSuccess = QString::fromUtf8("onPlayerTipClaritySwitchSuccess");
static const QString onPlayerTipsLastProgress = QString::fromUtf8("onPlayerTipsLastProgress");
static const QString onPlayerTipsVipPreview = QString::fromUtf8("onPlayerTipsVipPreview");
static const QString onPlayerTipsVoiceChange = QString::fromUtf8("onPlayerTipsVoiceChange");
static const QString onPlayerUnFullScreen = QString::fromUtf8("onPlayerUnFullScreen");
static const QString onPlayerVideoKeyInfonDownLoadComplete = QString::fromUtf8("onPlayerVideoKeyInfonDownLoadComplete");
static const QString onPlayerWindowShow = QString::fromUtf8("onPlayerWindowShow");
static const QString onPlayerWinSizeChanged = QString::fromUtf8("onPlayerWinSizeChanged");
static const QString onPlayerWindowZoomIconic = QString::fromUtf8("onPlayerWindowZoomIconic");
static const QString onPlayerWinClose = QString::fromUtf8("onPlayerWinClose");
static const QString onPlayerWinFullScreen = QString::fromUtf8("onPlayerWinFullScreen");
static const QString onPlayerWinUnFullScreen = QString::fromUtf8("onPlayerWinUnFullScreen");
static const QString receiveSyncData = QString::fromUtf8("receiveSyncData");
// The constant's name and its text differ: what is compared is "userInfoChange", the same as in
// the constant userInfoChange above. Change both together, or listeners registered under one stop
// hearing what is raised under the other.
static const QString EVT_USER_INFO_CHANGE = QString::fromUtf8("userInfoChange");
static const QString onVideoChange = QString::fromUtf8("onVideoChange");
static const QString onVideoClose = QString::fromUtf8("onVideoClose");
static const QString onWindowClose = QString::fromUtf8("onWindowClose");
static const QString onWindowFocus = QString::fromUtf8("onWindowFocus");
// onWindowFocus is the beginning of this text, so telling the two apart needs a comparison of the
// whole name, not of a prefix.
static const QString onWindowFocusLost = QString::fromUtf8("onWindowFocusLost");
static const QString onWindowUpdate = QString::fromUtf8("onWindowUpdate");
// A separate event from onWindowClose; a receiver that has to act on both registers for each.
static const QString onWindowWillClose = QString::fromUtf8("onWindowWillClose");
static const QString onWinTrayExitEvt = QString::fromUtf8("onWinTrayExitEvt");
static const QString WP_GUIDE_EVENT = QString::fromUtf8("WP_GUIDE_EVENT");
static const QString WallPaperInstallStateChangeEvent = QString::fromUtf8("WallPaperInstallStateChangeEvent");

// ---------------------------------------------------------------------------------------------
// Keys of the global key-value store

static const QString key_auto_upgrade_file_download_path = QString::fromUtf8("key_auto_upgrade_file_download_path");
// The text, not the constant's name, is what a value is stored under. Renaming the constant costs
// nothing, but with a changed text a value already stored under the old key is no longer found.
static const QString key_barrage_alpha = QString::fromUtf8("key_barrage_alpha");
static const QString key_barrage_pos = QString::fromUtf8("key_barrage_pos");
static const QString key_barrage_speed = QString::fromUtf8("key_barrage_speed");
static const QString key_clarity_selected_abr = QString::fromUtf8("key_clarity_selected_abr");
static const QString key_download_info = QString::fromUtf8("key_download_info");
static const QString key_ignore_upgrade_version = QString::fromUtf8("key_ignore_upgrade_version");
static const QString key_p2p_ability_by_user_selecter = QString::fromUtf8("key_p2p_ability_by_user_selecter");
static const QString key_player_barrage_state = QString::fromUtf8("key_player_barrage_state");
static const QString key_player_clarity = QString::fromUtf8("key_player_clarity");
static const QString key_player_mini_window_info = QString::fromUtf8("key_player_mini_window_info");
static const QString key_player_setting = QString::fromUtf8("key_player_setting");
static const QString key_player_speed = QString::fromUtf8("key_player_speed");
static const QString key_player_voice = QString::fromUtf8("key_player_voice");
// key_player_voice is a prefix of this key, so a lookup or removal by prefix would hit both
// entries; use the full key.
static const QString key_player_voice_disable = QString::fromUtf8("key_player_voice_disable");
// A key of its own beside key_player_window_info, which is its text without the final 1; a value
// written under one is not seen under the other.
static const QString key_player_window_info1 = QString::fromUtf8("key_player_window_info1");
static const QString key_player_window_info = QString::fromUtf8("key_player_window_info");
static const QString key_player_skip_start_end = QString::fromUtf8("key_player_skip_start_end");
static const QString key_times_of_wp_guide_show = QString::fromUtf8("key_times_of_wp_guide_show");
// This key and the next both extend key_times_of_wp_guide_show, which is itself a complete key, so
// the three entries are distinct only when compared in full.
static const QString key_times_of_wp_guide_show_all_max = QString::fromUtf8("key_times_of_wp_guide_show_all_max");
static const QString key_times_of_wp_guide_show_single_max = QString::fromUtf8("key_times_of_wp_guide_show_single_max");
static const QString key_upgrade_info = QString::fromUtf8("key_upgrade_info");
static const QString key_userinfo = QString::fromUtf8("key_userinfo");
static const QString key_user_proxy_server = QString::fromUtf8("key_user_proxy_server");
static const QString key_usersetting = QString::fromUtf8("key_usersetting");

// Key under which a list store keeps its JSON array.
static const QString LIST_KEY = QString::fromUtf8("list");

// ---------------------------------------------------------------------------------------------
// Window titles of the player's pages

static const QString PAGE_TITLE_PET_WIDGET = QString::fromUtf8("Pelu桌宠挂件{59B56424-4653-4CED-8072-E6579AF079F9}");
// This title is also the beginning of the other PeluTV titles below. Finding a window by it needs
// an exact comparison: a "starts with" or "contains" test for PeluTV would accept PeluTV登录页 as
// well.
static const QString PAGE_TITLE_MAIN = QString::fromUtf8("PeluTV");
// fromUtf8 decodes the literal's bytes as UTF-8, so the file must be saved, and its literals
// compiled, as UTF-8; in another encoding the Chinese part would turn into different characters
// and the title would not match.
static const QString PAGE_TITLE_DOWNLOAD = QString::fromUtf8("PeluTV下载列表");
static const QString PAGE_TITLE_FEEDBACK = QString::fromUtf8("PeluTV意见反馈页");
static const QString PAGE_TITLE_LOGIN = QString::fromUtf8("PeluTV登录页");
static const QString PAGE_TITLE_HOME = QString::fromUtf8("PeluTV首页");
static const QString PAGE_TITLE_SETTING = QString::fromUtf8("PeluTV设置页");
static const QString PAGE_TITLE_VIP = QString::fromUtf8("PeluTV会员页");

// ---------------------------------------------------------------------------------------------
// Paths of the player's local pages

static const QString PAGE_PATH_DOWNLOAD = QString::fromUtf8("/page/index.html#/page/usercenter/download");
// The question mark comes after the #, so needLogin=1 belongs to the fragment, not to the URL's
// query: QUrl::query() is empty here and fragment() gives /page/usercenter/record?needLogin=1. The
// page's own script has to read it from there.
static const QString PAGE_PATH_RECORD = QString::fromUtf8("/page/index.html#/page/usercenter/record?needLogin=1");
// The same document as the download and record paths, without a fragment. Moving between those
// addresses changes the fragment alone, which a browser does without loading the document again.
static const QString PAGE_PATH_INDEX = QString::fromUtf8("/page/index.html");
// Here the question mark has no # before it, so type=success is a real query. Treat these values
// as URL text: QUrl::fromLocalFile would take ? and # as parts of a file name and escape them.
static const QString PAGE_PATH_UPGRADE_SUCCESS = QString::fromUtf8("/page/upgrade.html?type=success");
static const QString PAGE_PATH_UPGRADE = QString::fromUtf8("/page/upgrade.html");

// Web resources, relative to the application folder.
static const QString WEBRES_JSBRIDGE_MAC = QString::fromUtf8("webres/html/js/jsbridge_mac.js");
// Has no slash at either end, unlike the page paths, which start with one. Code that joins it to a
// folder or a file name must add the separators.
static const QString WEBRES_HTML = QString::fromUtf8("webres/html");

// ---------------------------------------------------------------------------------------------
// Numeric texts: a pair and a group of four
static const QString NUM_TEXT_PAIR_2 = QString::fromUtf8("2");
// The pair and the group share texts: this one equals NUM_TEXT_GROUP_1. A bare "1" therefore does
// not tell which set it came from; the place where it is used must settle that.
static const QString NUM_TEXT_PAIR_1 = QString::fromUtf8("1");
static const QString NUM_TEXT_GROUP_2 = QString::fromUtf8("2");
static const QString NUM_TEXT_GROUP_1 = QString::fromUtf8("1");
static const QString NUM_TEXT_GROUP_4 = QString::fromUtf8("4");
static const QString NUM_TEXT_GROUP_3 = QString::fromUtf8("3");

// The outside elevated tools program.
static const std::wstring ADMIN_TOOLS_EXE = L"vexoAdminTools" VX_EXE_SUFFIX;

// ---------------------------------------------------------------------------------------------
// Named custom event types

// Orders names bytewise over the common length; a shorter name sorts first.
struct VxEventTypeNameLess {
  // std::map treats two names as the same key when neither sorts before the other. With this order
  // that means equal length and equal bytes, wherever the characters are stored, so equal literals
  // from different source files find the same entry.
  bool operator()(QLatin1String a, QLatin1String b) const {
    // The bytes that both names have: for "ReplyResult" (11) and "NetworkProgress" (15) this is
    // 11, so the comparison never reads past the shorter name.
    const int common = a.size() < b.size() ? a.size() : b.size();
    // An empty QLatin1String may hold a null pointer, which memcmp must not be given even for zero
    // bytes; the result is then 0 and the lengths decide.
    const int c = common > 0 ? std::memcmp(a.data(), b.data(), static_cast<size_t>(common)) : 0;
    // The first differing byte decides; with none, the length does. "Reply" against "ReplyResult"
    // compares 5 equal bytes, then 5 < 11 gives true, and the reverse gives false. Two equal names
    // give false both ways, as std::map requires.
    return c != 0 ? c < 0 : a.size() < b.size();
  }
};

// The Qt event type registered under `name` in this module; the name's characters must outlive the module.
inline int registerCustomEventType(QLatin1String name) {
  // A static inside an inline function is one object shared by the source files that include it,
  // where a static at file level would be one per file. It is built on the first call, so it
  // exists even when that call comes from a static initialiser. No lock guards the map, so calls
  // must not overlap.
  static std::map<QLatin1String, int, VxEventTypeNameLess> s_types;
  auto it = s_types.find(name);
  // A repeated name gets the number it got the first time. Without this, each including file would
  // register a new number, and an event posted with one file's constant would not be recognised by
  // another's.
  if (it != s_types.end()) return it->second;
  // With -1 Qt picks a free number from QEvent::User to QEvent::MaxUser, or returns -1 when none
  // is left. The number depends on what was registered earlier, so it must not be stored or shared
  // with another process.
  const int type = QEvent::registerEventType(-1);
  // The key is a pointer and a length, not a copy of the characters; string literals meet the
  // lifetime rule above, a temporary buffer would not.
  s_types.emplace(name, type);
  return type;
}

// Runs once in each including file: the first to get here registers the name, later ones take the
// number from the map. The value is known only at run time, so it cannot be a case label in a
// switch; compare it with event->type() in an if.
static const int NetworkProgressEventType = registerCustomEventType(QLatin1String("NetworkProgress"));
static const int ReplyResultEventType = registerCustomEventType(QLatin1String("ReplyResult"));
// A new event type follows this pattern with a name not yet used here; reusing a name would give
// both constants one number, and receivers could not tell their events apart.
static const int WaitForIdleThreadEventType = registerCustomEventType(QLatin1String("WaitForIdleThread"));
