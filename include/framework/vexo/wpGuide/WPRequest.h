#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "framework/vxCommonGlobal.h"

struct RequestTask;

// The wallpaper guide's three requests. Each hands the answer's body, unparsed, to the caller's callback: true
// and the body on success, false and an empty text on failure. The callback runs at most once, on the thread
// that owns NetworkMgr; an empty callback only logs. Use it on that thread.
//
// The pre-load configuration goes to the update-check host (VexoAppIniCfg::getUpgradeHost), the tab
// information and tab rule to the wallpaper guide's host (VexoAppIniCfg::getWpGuideHost).
class VXCOMMON_EXPORT WPRequest : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(bool, QString)>;

  WPRequest();
  // Stops the latest request started; earlier ones still in flight run on and call their callbacks.
  ~WPRequest() override;

  // Each returns false, and drops the callback uncalled, when the network layer refuses the request.
  bool requestPreLoadConf(Callback callback);
  bool requestVodTabInfo(QString clipId, QString videoId, Callback callback);
  bool requestVodTabRule(Callback callback);

 private:
  // Hands the request over and ties the callback to its reply; false when refused.
  bool start(const QString& url, int type, const QString& body, Callback callback);
  // Touches nothing of the WPRequest, which may be gone by then.
  static void onRequestFinished(const RequestTask& result, const Callback& callback);

  quint64 m_requestId = 0;  // the latest request started
};
