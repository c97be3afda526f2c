#include "CompressTask.h"

#include <QFileInfo>
#include <QString>
#include <cstdio>

#include "InstallerPacket.h"
#include "PacketConfig.h"
#include "framework/base/Log.h"
#include "win/fileio.h"

bool CompressTask::makePak(const std::wstring& outputPath, const std::wstring& rootPath,
                           const std::wstring& xmlfilePath, const std::wstring& appVer) {
  LOG_INFO("start makePak");
  WriteResVer(xmlfilePath, DropLastSegment(appVer));
  return MakePacketData(FullPath(outputPath), FullPath(rootPath), FullPath(xmlfilePath));
}

bool CompressTask::makeZip(const std::wstring& outputPath, const std::wstring& rootPath,
                           const std::wstring& inputPath) {
  LOG_INFO("start makeZip");
  return CompressItems(FullPath(outputPath), FullPath(rootPath), {PacketItem{FullPath(inputPath), 4, 0}});
}

bool CompressTask::makeTvInstallExe(const std::wstring& outputPath, const std::wstring& rootPath,
                                    const std::wstring& inputPath, const std::wstring& xmlfilePath,
                                    const std::wstring& ch, const std::wstring& appVer, const std::wstring& resVer,
                                    const std::wstring& arch) {
  LOG_INFO("start makeTvInstall");
  QString folder = QFileInfo(QString::fromStdWString(outputPath)).absolutePath();
  if (!folder.endsWith('/') && !folder.endsWith('\\')) folder += '/';
  const std::wstring outputFolder = folder.toStdWString();

  WritePid(xmlfilePath, ch);
  WriteResVer(xmlfilePath, DropLastSegment(resVer));
  WriteAppVer(xmlfilePath, DropLastSegment(appVer));

  const std::wstring payloadPath = outputFolder + L"vexopacket.7z";
  // A failed pack may leave an older payload behind: the installer is not built from it.
  const bool packed = MakePacketData(FullPath(payloadPath), FullPath(rootPath), FullPath(xmlfilePath));

  const std::wstring targetPath = outputFolder + QFileInfo(QString::fromStdWString(inputPath)).fileName().toStdWString();
  const std::wstring versions = DropLastSegment(appVer) + L"&&" + DropLastSegment(resVer);
  const bool built = packed && MakePacket(inputPath, payloadPath, ToAnsi(versions), targetPath, ToAnsi(ch),
                                          ToAnsi(arch), appVer);

  std::wstring installerPath = targetPath;
  if (built && FullPath(targetPath) != FullPath(outputPath)) {
    // A file already at outputPath is kept; the installer then stays at the target path.
    if (MoveFileExW(targetPath.c_str(), outputPath.c_str(), 0))
      installerPath = outputPath;
    else
      printf("%ls is kept, the installer stays at %ls\r\n", FullPath(outputPath).c_str(), targetPath.c_str());
  }
  DeleteFileW(payloadPath.c_str());
  if (built) printf("output path : %ls \r\n", FullPath(installerPath).c_str());
  fflush(stdout);
  return built;
}
