#pragma once

#include <QObject>
#include <QString>

#include <QJsonObject>

class BubbleWidget;
class QQuickWidget;

// The page kinds of a notice.
enum class BubbleType { None = 0, MainFrame = 1, PushImage = 2, PushText = 3 };

// The notice program's state: the message, what was read from it and the window. One per process.
class Application : public QObject {
  Q_OBJECT

 public:
  static Application* instance();
  ~Application() override;

  // Runs the notice flow: show check, then the window; the event loop does the rest.
  void exec(const QString& message);
  // False when the push switch is off or the don't-show-again period has not passed.
  bool checkIfCanShow();
  // The page for strMessage; sets nMsgType and writes the page resource (empty for None).
  BubbleType getBubbleType(QString& pageUrl);
  // Builds, fills, loads, shows and places the window; false when there is no page.
  bool createBubbleWindow();
  // Sets the page's context properties from the message before the page is loaded.
  void fillBubbleContent(QQuickWidget* view, BubbleType type);
  // Booked title now airing (20002): texts and cover of the list's first entry, its play page as the player link.
  void parseBookList(const QJsonObject& data, QQuickWidget* view);
  // Video notice (21001): texts, cover and the player link from its ids.
  void parseVideoPush(const QJsonObject& data, QQuickWidget* view);
  // A play page ".../b/<clipId>/<videoId>.html" becomes the player link; anything else leaves it.
  void parsePlayUrl(const QString& url);
  // Live entry (85200): tells the player's window to hide its live entry, then ends the program.
  void parse85200Tpye(const QJsonObject& data);
  // Starts the window's close timer with nShowTime seconds, 8 when it is 0.
  void startCloseTimer();
  // Right edge of the primary screen's available area: top for the main frame, bottom for pushes.
  void moveToCorner();
  // True once the exit step has run; before the event loop starts it means: do not enter it.
  bool exitRequested() const;

  QString strMessage;
  int nMsgType = 0;
  int nBubbleType = 0;
  int nMsgId = 0;
  int nShowTime = 0;
  QString strPlayerCmd;
  BubbleWidget* pBubbleWidget = nullptr;

  // Time limits for pages that wait on no user: a cover picture that has neither loaded nor failed,
  // and the pause before ending when there is nothing to show.
  static constexpr int kCoverLoadLimitMs = 30000;
  static constexpr int kNothingShownExitMs = 1000;

 public slots:
  void exitProgram();
  void onPushShowComplete();
  void openTV();
  void noShowBubble();
  void clickedBubble();
  void clickedPushImg();

 private:
  Application() = default;
  // Ends the program when the loaded page failed, or when a page waiting for its cover picture
  // has no picture to wait for or does not get it in time.
  void watchPage(QQuickWidget* view, BubbleType type);
  void exitLater(int ms);
  // The extra text of every report: "msgid=" and the notice's id.
  QString msgIdText() const;

  bool m_coverShown = false;
  bool m_exiting = false;
};
