#include "WPDLLInstall.h"

#include <QFileInfo>
#include <QString>

#include "framework/base/Log.h"
#include "win/windows.h"

bool WPDLLInstall::run(const std::string& libraryPath) {
  LOG_INFO("start install tarn.dll");
  const QString path = QString::fromUtf8(libraryPath.c_str());
  const std::wstring widePath = path.toStdWString();
  // Only an absolute path to an existing file: no search path and no relative name decide what is loaded.
  const QFileInfo info(path);
  if (widePath.empty() || !info.isAbsolute() || !info.isFile()) {
    LOG_INFO("WPDLLInstall:壁纸dll路径为空或文件不存在：%s", libraryPath.c_str());
    return false;
  }
  HMODULE module = LoadLibraryW(widePath.c_str());
  if (!module) {
    LOG_INFO("WPDLLInstall:无法加载壁纸dll:%s, errCode = %d", libraryPath.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  typedef void (*InstallFn)(const char*);
  FARPROC entry = GetProcAddress(module, "install");
  if (!entry) {
    LOG_INFO("WPDLLInstall:无法获取壁纸install函数地址");
    FreeLibrary(module);
    return false;
  }
  LOG_INFO("WPDLLInstall:开始安装...");
  reinterpret_cast<InstallFn>(entry)("/s /nboot /nshortcut /nss");
  FreeLibrary(module);
  return true;
}
