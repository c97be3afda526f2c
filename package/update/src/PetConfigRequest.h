#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QTimer;
struct RequestTask;

// Polls the desktop-pet configuration on a timer: each accepted answer is stored in the client's settings, may
// change the poll interval, and is announced to the player through the message sender.
class PetConfigRequest : public QObject {
  Q_OBJECT

 public:
  typedef std::function<void(const QString&)> MessageSender;

  // Poll interval in seconds: the default, and the range every interval from settings or answers is held in
  // (a smaller one would poll almost continuously, a larger one overflows the timer's milliseconds).
  static const int kDefaultLoopTime = 600;
  static const int kMinLoopTime = 60;
  static const int kMaxLoopTime = 86400;

  explicit PetConfigRequest(QObject* parent = nullptr);
  ~PetConfigRequest() override;

  // Set before init; every message built is handed to it.
  void setMessageSender(MessageSender sender);
  // Reads the stored configuration, starts the timer and sends the first request at once.
  void init();
  // Restarts the timer with the current loop time.
  void startLoopReqPetData();
  // Parses an answer, stores it and tells the player.
  void handlePetConfigRes(const QString& text);
  // Stops the timer and the outstanding request; the loop time becomes 0.
  void stop();
  QString buildRequestUrl();

  int loopTime() const { return m_loopTime; }

 private slots:
  // Sends one request; a request still running is stopped first.
  void reqPetConfigData();

 private:
  void onRequestFinished(const RequestTask& result);

  int m_loopTime = kDefaultLoopTime;
  QTimer* m_loopTimer = nullptr;
  MessageSender m_sender;
};
