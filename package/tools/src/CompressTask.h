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
  // -i: stamps channel and versions into the manifest, packs its payload into a temporary file of
  // its own and builds the installer from the template program inputPath (only read) at
  // outputPath; when a file lies there, it is kept and the installer goes into outputPath's folder
  // under the template's name, unless a file lies there too. True when the installer was built.
  bool makeTvInstallExe(const std::wstring& outputPath, const std::wstring& rootPath, const std::wstring& inputPath,
                        const std::wstring& xmlfilePath, const std::wstring& ch, const std::wstring& appVer,
                        const std::wstring& resVer, const std::wstring& arch);
};
