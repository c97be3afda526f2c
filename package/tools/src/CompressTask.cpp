/*
 * Turns the options of a packaging job into calls that pack an archive or build an installer. A
 * job first refuses empty paths, then stamps the manifest where it has one, and then packs. That
 * order matters because the manifest file on disk is the shared state: it is rewritten in place
 * and afterwards goes into the archive itself. The installer job adds a temporary payload between
 * packing and building, and removes it on success and failure alike.
 */
#include "CompressTask.h"

#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <initializer_list>

#include "7zFailure.h"
#include "InstallerPacket.h"
#include "PacketConfig.h"
#include "SideFile.h"
#include "framework/base/Log.h"
#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/kernel.h"

namespace {

struct PathOption {
  const char* name;
  const char* meaning;
  // A reference to the caller's string, not a copy, so an option must not outlive the call it is
  // listed for.
  const std::wstring& value;
};

// Whether every path the job needs is given; else one line names the option missing. (An empty
// path would stand for the root of the file system.)
bool pathsGiven(const char* job, std::initializer_list<PathOption> options) {
  for (const PathOption& option : options) {
    if (!option.value.empty()) continue;
    TellAndLog(stderr, true,
               std::string("vexoTools ") + job + ": the option --" + option.name + " (" + option.meaning + ") is missing");
    return false;
  }
  return true;
}

}  // namespace

bool CompressTask::makePak(const std::wstring& outputPath, const std::wstring& rootPath,
                           const std::wstring& xmlfilePath, const std::wstring& appVer) {
  LOG_INFO("start makePak");
  if (!pathsGiven("-p", {{"op", "the archive to write", outputPath},
                         {"rp", "the root folder of the items", rootPath},
                         {"xp", "the manifest packet.xml", xmlfilePath}}))
    return false;
  WriteResVer(xmlfilePath, DropLastSegment(appVer));
  return MakePacketData(FullPath(outputPath), FullPath(rootPath), FullPath(xmlfilePath));
}

bool CompressTask::makeZip(const std::wstring& outputPath, const std::wstring& rootPath,
                           const std::wstring& inputPath) {
  LOG_INFO("start makeZip");
  if (!pathsGiven("-z", {{"op", "the archive to write", outputPath},
                         {"rp", "the root folder of the names", rootPath},
                         {"ip", "the folder to pack", inputPath}}))
    return false;
  // The value 4 makes CompressItems add the path as a folder; with another value it would be added
  // as a single file.
  return CompressItems(FullPath(outputPath), FullPath(rootPath), {PacketItem{FullPath(inputPath), 4, 0}});
}

bool CompressTask::makeTvInstallExe(const std::wstring& outputPath, const std::wstring& rootPath,
                                    const std::wstring& inputPath, const std::wstring& xmlfilePath,
                                    const std::wstring& ch, const std::wstring& appVer, const std::wstring& resVer,
                                    const std::wstring& arch) {
  LOG_INFO("start makeTvInstall");
  if (!pathsGiven("-i", {{"op", "the installer to write", outputPath},
                         {"rp", "the root folder of the items", rootPath},
                         {"ip", "the template program", inputPath},
                         {"xp", "the manifest packet.xml", xmlfilePath}}))
    return false;
  QString folder = QFileInfo(QString::fromStdWString(outputPath)).absolutePath();
  // absolutePath of a file in the root already ends with a separator, so one is added only where
  // it is missing.
  if (!folder.endsWith('/') && !folder.endsWith('\\')) folder += '/';
  const std::wstring outputFolder = folder.toStdWString();

  // These stamps change the manifest file itself and so come before MakePacketData reads it. The
  // channel is written whole, the two versions without their last part.
  WritePid(xmlfilePath, ch);
  WriteResVer(xmlfilePath, DropLastSegment(resVer));
  WriteAppVer(xmlfilePath, DropLastSegment(appVer));

  // The payload is a new file of our own in the output folder, gone when the job ends.
  CStringW payload;
  HANDLE payloadFile = CreateBeside(CStringW((outputFolder + L"vexopacket.7z").c_str()), GENERIC_WRITE, 0, payload);
  bool packed = payloadFile != INVALID_HANDLE_VALUE;
  // The handle only served to create the file; MakePacketData gets the path and does the writing.
  if (packed) CloseHandle(payloadFile);
  const std::wstring payloadPath(payload.GetString());
  packed = packed && MakePacketData(FullPath(payloadPath), FullPath(rootPath), FullPath(xmlfilePath));

  // The installer goes to outputPath; where a file lies there already, it is kept and the
  // installer goes beside it under the template's name, unless a file lies there too. The
  // template is only read.
  const std::wstring besidePath =
      outputFolder + QFileInfo(QString::fromStdWString(inputPath)).fileName().toStdWString();
  std::wstring installerPath = outputPath;
  // With outputPath /out/setup.exe taken and the template /tpl/base.exe, the installer goes to
  // /out/base.exe.
  if (GetFileAttributesW(outputPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    installerPath = besidePath;
    if (GetFileAttributesW(besidePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
      printf("%ls and %ls are kept, no installer is built\r\n", FullPath(outputPath).c_str(), FullPath(besidePath).c_str());
      // The empty path stands for "build nothing". The job runs on instead of returning here, so
      // the payload is still deleted below.
      installerPath.clear();
    } else {
      printf("%ls is kept, the installer goes to %ls\r\n", FullPath(outputPath).c_str(), FullPath(besidePath).c_str());
    }
  }
  const std::wstring versions = DropLastSegment(appVer) + L"&&" + DropLastSegment(resVer);
  // MakePacket runs only with a packed payload and a free target. It gets the full appVer for the
  // version resource, while the trailer text holds the shortened one.
  const bool built = packed && !installerPath.empty() &&
                     MakePacket(inputPath, payloadPath, ToAnsi(versions), installerPath, ToAnsi(ch), ToAnsi(arch), appVer);
  if (!payloadPath.empty()) DeleteFileW(payloadPath.c_str());
  ReleaseBeside(payload);
  if (built) printf("output path : %ls \r\n", FullPath(installerPath).c_str());
  fflush(stdout);
  return built;
}
