// vexoTools: one packaging job per start, chosen by a mode switch; exit code 1 for success, 0 for failure.
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <string>

#include "CompressTask.h"
#include "FileVersion.h"
#include "framework/base/Log.h"
#include "framework/base/ProgramCommandLine.h"
#include "framework/vexo/VexoAppProxy.h"
#include "vxplatform/display.h"
#include "vxplatform/process_life.h"

namespace {

// Builds an option that takes a value. Qt reads a value after an option only when its value name
// is not empty, so the mode switches below are made without this helper.
QCommandLineOption valueOption(const QString& shortName, const QString& longName, const QString& valueName,
                               const QString& description) {
  // Equal names are listed once: "ch" gives {ch}, while "rp" with "rootPath" gives {rp, rootPath},
  // and either form then reads the same value.
  return QCommandLineOption(shortName == longName ? QStringList{shortName} : QStringList{shortName, longName},
                            description, valueName);
}

}  // namespace

int main(int argc, char* argv[]) {
  // A stop signal removes the entry being unpacked and the job's temporaries, then ends the job.
  vxplatform::installStopSignals();
  // The parser is filled and run before the application object exists, so it works on a copy of
  // the arguments and not on QCoreApplication::arguments().
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromUtf8("VexoTools命令行解析"));
  const QCommandLineOption op = valueOption("op", "outputPath", "path", QString::fromUtf8("文件输出路径。"));
  const QCommandLineOption rp = valueOption("rp", "rootPath", "path", QString::fromUtf8("需要打包的文件根路径。"));
  const QCommandLineOption xp = valueOption("xp", "xmlfilePath", "path", QString::fromUtf8("packet.xml文件路径。"));
  const QCommandLineOption ch = valueOption("ch", "ch", "ch", QString::fromUtf8("要打包的渠道号。"));
  const QCommandLineOption arch = valueOption("arch", "arch", "arch", QString::fromUtf8("要打包的架构。"));
  const QCommandLineOption av = valueOption("av", "appVer", "av", QString::fromUtf8("要打包的app版本号(4段式)。"));
  const QCommandLineOption rv = valueOption("rv", "resVer", "rv", QString::fromUtf8("要打包的res版本号(4段式)。"));
  const QCommandLineOption ip = valueOption("ip", "inputPath", "path", QString::fromUtf8("要解压的文件路径。"));
  const QCommandLineOption pak({"p", "pak"},
                               QString::fromUtf8("打pak包，需要传入 outputPath、rootPath、xmlfilePath、fileName"));
  const QCommandLineOption extract({"e", "extract"}, QString::fromUtf8("解压文件，需要传入 inputPath、outputPath"));
  const QCommandLineOption zip({"z", "zip"}, QString::fromUtf8("打zip包，需要传入 outputPath、rootPath、inputpath"));
  const QCommandLineOption updateVersion({"u", "updateVersion"},
                                         QString::fromUtf8("更新版本号，需要传入 av、rootPath、inputpath"));
  const QCommandLineOption install({"i", "install"}, QString::fromUtf8("打exe包"));
  // A new option has to join this list as well: the parser knows an option only after addOption,
  // and reading one it does not know yields nothing.
  for (const QCommandLineOption* option : {&op, &rp, &xp, &ch, &arch, &av, &rv, &ip, &pak, &extract, &zip,
                                           &updateVersion, &install})
    parser.addOption(*option);
  // The help, a refused command line and the version end the process here, before anything else. A refused one
  // ends with 0: the starters count 1 as success.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // A code of 0 or more is the exit code of a start that ends here; a negative one lets the job go
  // on.
  if (const int code = vxstart::readCommandLine(parser, arguments, {"vexoTools", QString(), 0, {}}); code >= 0)
    return code;

  // These four settings stay above the QApplication line, since Qt picks its platform and scaling
  // while that object is constructed.
  vxplatform::useWindowlessPlatform();
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

  Log::getInstance().init("tools", L"logs/tools.dat");
  LOG_DEBUG("START");

  VexoAppProxy::applySettingsProxy();

  // Qt may take arguments it recognises out of argc and argv here, so the log lines below show
  // what is left; the parser already has the full list.
  QApplication app(argc, argv);
  for (int i = 0; i < argc; ++i) LOG_INFO("cmd, index = %d,  %s", i, argv[i]);

  // An option that was not given reads as an empty text and is passed on like that.
  auto value = [&parser](const QCommandLineOption& option) { return parser.value(option).toStdWString(); };
  // Stays false when no mode switch is set, so such a start exits with 0.
  bool result = false;
  // The first switch set in this order wins; -p leaves --ip unused.
  if (parser.isSet(pak)) {
    CompressTask task;
    result = task.makePak(value(op), value(rp), value(xp), value(av));
  } else if (parser.isSet(extract)) {
    result = ExtractPacket(value(ip), value(op));
  } else if (parser.isSet(zip)) {
    CompressTask task;
    result = task.makeZip(value(op), value(rp), value(ip));
  } else if (parser.isSet(updateVersion)) {
    result = UpdateFileVersion(value(ip), value(av));
  } else if (parser.isSet(install)) {
    CompressTask task;
    // All eight values have the same type, so the compiler does not notice two that are swapped.
    result = task.makeTvInstallExe(value(op), value(rp), value(ip), value(xp), value(ch), value(av), value(rv),
                                   value(arch));
  }
  // This is the reverse of the shell convention: after a successful job, "vexoTools ... && next"
  // does not run next.
  return result ? 1 : 0;
}
