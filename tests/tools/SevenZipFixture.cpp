/*
 * Gives the 7z tests their files, their archives and their child processes. Tests lay out input
 * with the writing helpers, pack or unpack it, and compare folder trees as maps from relative path
 * to content. Archives for reading tests are built in memory by feeding an ItemsCallback to the 7z
 * handler and collecting the bytes in a MemoryOutStream. External programs run with time limits,
 * and their failure to finish is told apart from their own exit codes by negative numbers.
 */
#include "SevenZipFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include "7zip/Archive/7z/7zHandler.h"
#include "vxplatform/testing/files.h"
#include "win/oleauto.h"

namespace vxtest {

void SevenZipTest::SetUp() { PlatformRootTest::SetUp(); }

void SevenZipTest::TearDown() {
  vxplatform::clearRefusedFileMoves();
  PlatformRootTest::TearDown();
}

QString SevenZipTest::folder(const QString& name) const {
  const QString path = root() + "/" + name;
  QDir().mkpath(path);
  return path;
}

// Missing parent folders are made and an existing file is replaced. The ASSERTs end this helper,
// not the test that called it.
void SevenZipTest::write(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(f.write(content), content.size());
}

// The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray SevenZipTest::read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// QFileInfo::exists follows links and is false for a link with no target; the second test makes
// such a link count as present.
bool SevenZipTest::exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

QMap<QString, QByteArray> SevenZipTest::tree(const QString& dir) {
  QMap<QString, QByteArray> out;
  // Hidden and system entries are included so that an unwanted one makes a comparison fail instead
  // of going unnoticed.
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString relative = QDir(dir).relativeFilePath(path);
    out[relative] = it.fileInfo().isDir() ? QByteArray("<dir>") : read(path);
  }
  return out;
}

void SevenZipTest::writeSampleTree(const QString& dir) {
  QByteArray text;
  // The numbers jump about but repeat on each run: i = 1 gives 919, i = 2 gives 838. The text
  // stays compressible and passes 300000 bytes.
  for (int i = 0; text.size() < 300000; ++i) text += "line " + QByteArray::number(i * 7919 % 1000) + " of the sample\n";
  write(dir + "/readme.txt", "read me\n");
  write(dir + "/empty.dat", QByteArray());
  write(dir + "/res/text.log", text);
  write(dir + "/res/noise.bin", noise(200000, 20));
  write(dir + "/res/deep/er/leaf.txt", "leaf");
  write(dir + QString::fromUtf8("/资源/图片 ü.png"), "non-ascii");
}

QByteArray SevenZipTest::makeArchive(const std::vector<ArchiveItem>& items, int level) {
  // The built-in writer keeps the items' order (7-Zip's own groups them by extension).
  const QByteArray previous = qgetenv("VX_7Z_PLUGIN");
  qputenv("VX_7Z_PLUGIN", "off");
  CMyComPtr<IOutArchive> archive(new NArchive::N7z::CHandler());
  // The variable is restored right after the handler is made, since that is when it is read, and
  // before the early returns below. A null value means it was unset, so it is removed again and
  // not set to empty.
  if (previous.isNull()) {
    qunsetenv("VX_7Z_PLUGIN");
  } else {
    qputenv("VX_7Z_PLUGIN", previous);
  }
  CMyComPtr<ISetProperties> settings;
  if (archive.QueryInterface(IID_ISetProperties, &settings) != S_OK) return QByteArray();
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_UI4;
  value.ulVal = static_cast<ULONG>(level);
  const wchar_t* names[] = {L"x"};
  if (settings->SetProperties(names, &value, 1) != S_OK) return QByteArray();
  // The raw pointer is kept to reach bytes at the end; outStream holds the reference that keeps
  // the object alive until then.
  auto* out = new MemoryOutStream();
  CMyComPtr<ISequentialOutStream> outStream(out);
  CMyComPtr<IArchiveUpdateCallback> callback(new ItemsCallback(items));
  if (archive->UpdateItems(outStream, static_cast<UInt32>(items.size()), callback) != S_OK) return QByteArray();
  return out->bytes;
}

int SevenZipTest::run7zz(const QStringList& arguments, QByteArray* output, const QString& workingDir) {
  QProcess p;
  if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("7zz", arguments);
  // No start within 10 seconds or no end within 5 minutes gives -1 and leaves output untouched. A
  // crash also gives -1, but with output filled.
  if (!p.waitForStarted(10000) || !p.waitForFinished(300000)) return -1;
  if (output) *output = p.readAll();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray SevenZipTest::noise(int size, quint32 seed) {
  QByteArray bytes(size, '\0');
  QRandomGenerator random(seed);
  // Each byte takes the low 8 bits of its own 32-bit number.
  for (char& c : bytes) c = static_cast<char>(random.generate());
  return bytes;
}

ToolRun SevenZipTest::runTools(const QStringList& arguments, const QString& workingDir,
                               const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
  p.start(VX_TOOLS, arguments);
  ToolRun r;
  if (!p.waitForFinished(120000)) {
    // After the kill the process is waited for, so it is gone before the QProcess is destroyed.
    // The result keeps its default -1 and empty output, also when the program never started.
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

}  // namespace vxtest
