#include "CompressTask.h"

#include "PacketConfig.h"
#include "framework/base/Log.h"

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
