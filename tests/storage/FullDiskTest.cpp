// Every stored file that meets a full disk (a real size-limited tmpfs) stays as it was: the XML stores, the INI
// settings, the packaging tool's XML documents, whole-file writes and the platform's INI and registry files. A
// change that could not be saved stays in effect and is saved with the next change once there is room.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <string>

#include "FileBytes.h"
#include "TestStores.h"
#include "framework/storage/IniCfgBase.h"
#include "framework/storage/KTinyXml.h"
#include "framework/storage/StorageBase.h"
#include "framework/utils/CommonUtil.h"
#include "framework/utils/FileUtil.h"
#include "support/LogCapture.h"
#include "support/SmallDisk.h"
#include "win/windows.h"

namespace {

using storagetest::readAll;
using storagetest::writeAll;
using Store = storagetest::TestStore;
using Ini = storagetest::TestIni;



constexpr qint64 kDiskBytes = 512 * 1024;

class FullDiskTest : public vxtest::LoggedTest {};

// Files left beside `file` by saves (temporaries): none may stay after a failed save.
QStringList leftoversBeside(const QString& file) {
  const QFileInfo info(file);
  QStringList names = QDir(info.absolutePath()).entryList({info.fileName() + ".*"}, QDir::Files | QDir::Hidden);
  names.removeAll(info.fileName() + ".damaged");
  return names;
}

TEST_F(FullDiskTest, XmlStoreKeepsFileAndSavesAtNextChange) {
  VX_SMALL_DISK(disk, kDiskBytes);
  const QString file = disk.path() + "/record.dat";
  {
    Store store(disk.path(), "record.dat");
    store.setValue(std::string("played"), std::string("yes"));
    ASSERT_TRUE(vxtest::drainTaskThreads());
  }
  const QByteArray before = readAll(file);
  ASSERT_TRUE(before.contains("played=\"yes\""));

  Store store(disk.path(), "record.dat");
  ASSERT_TRUE(disk.fill());
  store.setValue(std::string("volume"), std::string(2000, 'v'));
  ASSERT_TRUE(vxtest::drainTaskThreads());
  EXPECT_EQ(readAll(file), before) << "the file as it was, never emptied";
  EXPECT_TRUE(leftoversBeside(file).isEmpty()) << leftoversBeside(file).join(' ').toStdString();
  EXPECT_TRUE(logText().contains("save " + file.toUtf8() + " failed")) << logText().toStdString();
  EXPECT_EQ(store.getValue(std::string("volume"), std::string()), std::string(2000, 'v')) << "kept in memory";

  disk.release();
  store.setValue(std::string("muted"), std::string("1"));
  ASSERT_TRUE(vxtest::drainTaskThreads());
  Store reopened(disk.path(), "record.dat");
  EXPECT_EQ(reopened.getValue(std::string("played"), std::string()), "yes");
  EXPECT_EQ(reopened.getValue(std::string("volume"), std::string()), std::string(2000, 'v'));
  EXPECT_EQ(reopened.getValue(std::string("muted"), std::string()), "1");
}

// A store whose save failed and that is closed without a further change saves what it kept at its close.
TEST_F(FullDiskTest, StoreWhoseSaveFailedIsSavedWhenClosed) {
  VX_SMALL_DISK(disk, kDiskBytes);
  struct Row {
    const char* name;
    const char* file;
    std::function<void()> changeAndClose;  // one change, made while the disk is full; the disk has room at the close
    std::function<bool()> kept;            // the change, read from the file by a new store
  };
  const std::string big(2000, 'v');
  const Row rows[] = {
      {"XML store", "record.dat",
       [&] {
         Store store(disk.path(), "record.dat");
         ASSERT_TRUE(disk.fill());
         store.setValue(std::string("volume"), big);
         ASSERT_TRUE(vxtest::drainTaskThreads());
         ASSERT_TRUE(logText().contains("record.dat failed")) << "the save failed";
         disk.release();
       },
       [&] { return Store(disk.path(), "record.dat").getValue(std::string("volume"), std::string()) == big; }},
      {"INI settings", "vexoConf.ini",
       [&] {
         Ini ini(disk.path(), "vexoConf.ini");
         ASSERT_TRUE(disk.fill());
         ini.write("setting", "volume", QString::fromStdString(big));
         ASSERT_TRUE(logText().contains("vexoConf.ini failed")) << "the save failed";
         disk.release();
       },
       [&] {
         return Ini(disk.path(), "vexoConf.ini").read("setting", "volume", QString()).toString().toStdString() == big;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.changeAndClose();
    disk.release();
    EXPECT_TRUE(row.kept());
  }
}

TEST_F(FullDiskTest, IniKeepsFileAndSavesAtNextChange) {
  VX_SMALL_DISK(disk, kDiskBytes);
  const QString file = disk.path() + "/vexoConf.ini";
  Ini ini(disk.path(), "vexoConf.ini");
  ini.write("setting", "volume", 55);
  ini.write("setting", "skin", "dark");
  const QByteArray before = readAll(file);
  ASSERT_TRUE(before.contains("volume=55"));

  ASSERT_TRUE(disk.fill());
  ini.write("setting", "volume", 70);
  ini.remove("setting/skin");
  EXPECT_EQ(readAll(file), before) << "the file as it was, never emptied";
  EXPECT_TRUE(leftoversBeside(file).isEmpty()) << leftoversBeside(file).join(' ').toStdString();
  EXPECT_TRUE(logText().contains("save " + file.toUtf8() + " failed")) << logText().toStdString();
  EXPECT_EQ(ini.read("setting", "volume", 0).toInt(), 70) << "kept in memory";
  EXPECT_FALSE(ini.read("setting", "skin", QVariant()).isValid());
  EXPECT_EQ(ini.readAllKeys("setting"), QStringList({"volume"}));
  EXPECT_EQ(Ini(disk.path(), "vexoConf.ini").read("setting", "volume", 0).toInt(), 55) << "another reader: the file";

  disk.release();
  ini.write("push", "text", QString::fromUtf8("推送"));
  Ini reopened(disk.path(), "vexoConf.ini");
  EXPECT_EQ(reopened.read("setting", "volume", 0).toInt(), 70);
  EXPECT_FALSE(reopened.read("setting", "skin", QVariant()).isValid());
  EXPECT_EQ(reopened.read("push", "text", QString()).toString(), QString::fromUtf8("推送"));
}

// Writers that replace a whole file: on a full disk each fails and leaves the old file whole.
TEST_F(FullDiskTest, WholeFileWritersLeaveOldFile) {
  VX_SMALL_DISK(disk, kDiskBytes);
  const QByteArray big(64 * 1024, 'n');
  struct Case {
    const char* name;
    const char* file;
    QByteArray old;
    std::function<bool(const QString&)> write;  // false when the writer reported a failure
  };
  const Case cases[] = {
      {"KTinyXml::SaveFile", "packet.xml", "<packet><app ver=\"1\" /></packet>\n",
       [&](const QString& path) {
         KTinyXml doc;
         if (!doc.LoadFile(path.toUtf8().constData()) || !doc.Open("packet/app", 0)) return true;
         doc.Write("ver", big.constData());
         return doc.SaveFile(path.toUtf8().constData()) == 1;
       }},
      {"FileUtil::writeFile", "upgrade.dat", "{\"old\": 1}\r\n",
       [&](const QString& path) {
         QString target = path;
         QString text = QString::fromLatin1(big);
         FileUtil::writeFile(target, text);
         return true;
       }},
      {"FileUtil::saveFileAtomic", "saved.bin", "old bytes",
       [&](const QString& path) { return FileUtil::saveFileAtomic(path, big); }},
      {"FileUtil::copyFileOver", "copied.bin", "old copy",
       [&](const QString& path) {
         // The source lives off the full disk.
         const QString source = root() + "/source.bin";
         writeAll(source, big);
         return FileUtil::copyFileOver(source, path);
       }},
      {"WritePrivateProfileStringW", "tarn.ini", "[wallpaper]\r\nautostart=0\r\n",
       [&](const QString& path) {
         return WritePrivateProfileStringW(L"wallpaper", L"autostart", QString::fromLatin1(big).toStdWString().c_str(),
                                           path.toStdWString().c_str()) != FALSE;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = disk.path() + "/" + c.file;
    ASSERT_TRUE(writeAll(path, c.old));
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(c.write(path) && std::string(c.name) != "FileUtil::writeFile") << "reported as saved";
    EXPECT_EQ(readAll(path), c.old);
    EXPECT_TRUE(leftoversBeside(path).isEmpty()) << leftoversBeside(path).join(' ').toStdString();
    disk.release();
    EXPECT_TRUE(c.write(path));
    EXPECT_TRUE(readAll(path).contains(big.left(100)));
  }
}

// The platform's registry keeps its hive file on the platform root: a value that does not fit fails the call and
// the values stored before stay.
TEST_F(FullDiskTest, RegistryHiveKeepsValues) {
  VX_SMALL_DISK(disk, kDiskBytes);
  const QByteArray previousRoot = qgetenv("VEXO_PLATFORM_ROOT");
  qputenv("VEXO_PLATFORM_ROOT", QFile::encodeName(disk.path() + "/root"));
  struct RootBack {
    QByteArray root;
    ~RootBack() { qputenv("VEXO_PLATFORM_ROOT", root); }
  } back{previousRoot};

  ASSERT_TRUE(CommonUtil::setAppReg(L"ver", L"5.0.2", L"Software\\VXLUMARO", HKEY_CURRENT_USER));
  ASSERT_TRUE(disk.fill());
  const std::wstring big(32 * 1024, L'x');
  EXPECT_FALSE(CommonUtil::setAppReg(L"big", big.c_str(), L"Software\\VXLUMARO", HKEY_CURRENT_USER));
  EXPECT_EQ(std::wstring(CommonUtil::readAppReg(L"ver", L"Software\\VXLUMARO", HKEY_CURRENT_USER).GetString()),
            L"5.0.2");
  disk.release();
}

}  // namespace
