#pragma once
// The packaging jobs of vexoTools that pack archives, one per object.

#include <QObject>
#include <string>

class CompressTask : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // -p: stamps the resource version (appVer without its last part) into the manifest, then
  // writes the payload of its items below rootPath to outputPath.
  bool makePak(const std::wstring& outputPath, const std::wstring& rootPath, const std::wstring& xmlfilePath,
               const std::wstring& appVer);
  // -z: packs the folder inputPath with everything below it, names relative to rootPath.
  bool makeZip(const std::wstring& outputPath, const std::wstring& rootPath, const std::wstring& inputPath);
};
