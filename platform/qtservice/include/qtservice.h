#pragma once
// The Qt service kit: a program that installs, starts and controls itself as a system service.
//
// The program builds one service object and returns its exec(), which reads the command line:
//   -i(nstall) [account] [password]  enter the service in the service table
//   -u(ninstall)                     stop it if it runs, then remove it from the table
//   -e(xec)                          run in the foreground, as a regular program
//   -t(erminate)                     stop the service
//   -p(ause), -r(esume)              pause or resume the service (CanBeSuspended only)
//   -c(ommand) num                   hand the code num to the service's processCommand
//   -v(ersion)                       print version and state
//   -h(elp)                          print the usage text
//   no arguments                     start the service
// On this platform the table is the layer's service table; a start runs the program as a
// detached daemon that marks itself running there, and the control requests reach it over a
// local socket named after the service and the platform root. Only processes of the service's
// own user and of root may control it; a request from another user is refused and logged (a line
// each for the first ten of a minute, then one line with the number of the others). No caller,
// idle or slow, holds up another or a stop. The service counts as running while its control
// socket listens: a table entry left by a killed service (whose process number another process
// may hold by now) reads as stopped and blocks neither a start nor a stop.
// SIGTERM and SIGINT stop a running service (or a foreground run) the way a stop request does.
//
// exec() gives 0 when the request was carried out, 1 when it could not be (not installed, not
// running, already running, refused, ...) and 2 for a command line it does not understand;
// messages go to the standard output, failures to the standard error. A started service keeps
// nothing of its starter's standard streams or other descriptors, so whoever reads the starter's
// output gets its end when the starter ends: the service's standard input and output are
// /dev/null, and its standard error (its debug output and the kit's lines, refusals among them)
// is appended to its log, "ServiceLogs/<service name>.log" below the platform root. The log is
// rotated as the framework's logs are: at 5 MB it becomes "<service name>.1.log", the older ones
// move up to ".3.log", and a new log begins.

#include <QCoreApplication>
#include <QFlags>
#include <QString>
#include <QStringList>

class QtServiceBasePrivate;

class QtServiceBase {
 public:
  enum ServiceFlag {
    Default = 0x00,
    CanBeSuspended = 0x01,  // accepts pause and resume requests
  };
  Q_DECLARE_FLAGS(ServiceFlags, ServiceFlag)

  QtServiceBase(int argc, char** argv, const QString& name);
  virtual ~QtServiceBase();

  QString serviceName() const;
  QString serviceDescription() const;
  void setServiceDescription(const QString& description);
  ServiceFlags serviceFlags() const;
  void setServiceFlags(ServiceFlags flags);

  int exec();

 protected:
  virtual void start() = 0;
  virtual void stop() {}
  virtual void pause() {}
  virtual void resume() {}
  virtual void processCommand(int code) { Q_UNUSED(code); }
  virtual void createApplication(int& argc, char** argv) = 0;
  virtual int executeApplication() = 0;

 private:
  friend class QtServiceBasePrivate;
  QtServiceBasePrivate* d;
  QtServiceBase(const QtServiceBase&) = delete;
  QtServiceBase& operator=(const QtServiceBase&) = delete;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QtServiceBase::ServiceFlags)

template <typename Application>
class QtService : public QtServiceBase {
 public:
  QtService(int argc, char** argv, const QString& name) : QtServiceBase(argc, argv, name) {}
  ~QtService() override { delete app; }

 protected:
  Application* application() const { return app; }

  void createApplication(int& argc, char** argv) override { app = new Application(argc, argv); }
  int executeApplication() override { return Application::exec(); }

  // Made by createApplication; the service deletes it when it goes.
  Application* app = nullptr;
};
