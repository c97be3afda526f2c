#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "support/ConfigParser.h"
#include "support/TestEnv.h"
#include "vxplatform/paths.h"
#include "vxplatform/testing/files.h"
#include "vxplatform/testing/restart.h"
#include "win/fileapi.h"
#include "win/fileio.h"
#include "win/fileops.h"
#include "win/findfile.h"
#include "win/kernel.h"
#include "win/namedobjects.h"
#include "win/profileapi.h"
#include "win/propidl.h"
#include "win/sysinfoapi.h"
#include "vxplatform/process_life.h"

namespace {

class FilesTest : public vxtest::PlatformRootTest {
 protected:
  std::wstring path(const QString& name) const { return (root() + "/" + name).toStdWString(); }
  QByteArray content(const QString& name) const {
    QFile f(root() + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  void write(const QString& name, const QByteArray& data) const {
    QFile f(root() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
};

// A writable mapping of a new file gives it its length; the view writes into the file.
TEST_F(FilesTest, MapsAFileForWriting) {
  HANDLE file = CreateFileW(path("out.bin").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const DWORD size = 200000;
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, size, nullptr);
  ASSERT_NE(mapping, nullptr);
  CloseHandle(file);  // the mapping keeps the file
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size));
  ASSERT_NE(view, nullptr);
  std::memset(view, 'm', size);
  std::memcpy(view + size - 3, "end", 3);
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(mapping);
  EXPECT_EQ(content("out.bin"), QByteArray(size - 3, 'm') + "end");
}

// Two handles of one file, opened by either of its names, carry one identity and its count of names; another
// file has another identity.
TEST_F(FilesTest, HandleInformationNamesTheFile) {
  write("a.bin", "12345");
  write("other.bin", "x");
  ASSERT_EQ(::link(QFile::encodeName(root() + "/a.bin").constData(), QFile::encodeName(root() + "/b.bin").constData()),
            0);
  const auto info = [this](const char* name) {
    BY_HANDLE_FILE_INFORMATION out = {};
    HANDLE h = CreateFileW(path(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    EXPECT_TRUE(GetFileInformationByHandle(h, &out)) << name;
    CloseHandle(h);
    return out;
  };
  const BY_HANDLE_FILE_INFORMATION a = info("a.bin"), b = info("b.bin"), other = info("other.bin");
  EXPECT_EQ(a.nNumberOfLinks, 2u);
  EXPECT_EQ(other.nNumberOfLinks, 1u);
  EXPECT_EQ(a.nFileSizeLow, 5u);
  EXPECT_EQ(a.nFileSizeHigh, 0u);
  EXPECT_EQ(a.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow);
  EXPECT_FALSE(a.nFileIndexHigh == other.nFileIndexHigh && a.nFileIndexLow == other.nFileIndexLow);
  BY_HANDLE_FILE_INFORMATION none;
  EXPECT_FALSE(GetFileInformationByHandle(INVALID_HANDLE_VALUE, &none));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, MapsAFileForReading) {
  write("in.bin", "0123456789");
  HANDLE file = CreateFileW(path("in.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A writable mapping needs a writable handle; a read-only one cannot grow the file.
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 11, nullptr), nullptr);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, L"named"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  const auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(QByteArray(view, 10), "0123456789");
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);

  // An empty file has nothing to map.
  write("empty.bin", "");
  file = CreateFileW(path("empty.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
  CloseHandle(file);
}

TEST_F(FilesTest, SystemFolderLiesBelowTheRootWithItsDriversFolder) {
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryW(buffer, 3), static_cast<UINT>((root() + "/Windows/System32").size() + 1));
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  const QString system = QString::fromWCharArray(buffer, static_cast<int>(n));
  EXPECT_EQ(system, root() + "/Windows/System32");
  EXPECT_TRUE(QDir(system + "/drivers").exists());
}

TEST_F(FilesTest, RefusedMovesFailUntilCleared) {
  write("a.txt", "a");
  vxplatform::refuseFileMoves((root() + "/a.txt").toStdString());
  EXPECT_FALSE(MoveFileExW(path("a.txt").c_str(), path("b.txt").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A move at the next restart is still recorded.
  EXPECT_TRUE(MoveFileExW(path("a.txt").c_str(), path("b.txt").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(vxplatform::pendingFileOperations().size(), 1u);
  vxplatform::clearRefusedFileMoves();
  EXPECT_TRUE(MoveFileExW(path("a.txt").c_str(), path("c.txt").c_str(), 0));
  EXPECT_EQ(content("c.txt"), "a");
}

// A file is replaced by a rename only where it could be deleted now: not while a handle holds it
// without delete sharing (Windows refuses with a sharing violation); with that sharing it is.
TEST_F(FilesTest, AReplacingMoveKeepsAFileInUse) {
  struct Row {
    const char* name;
    DWORD share;
    bool replaced;
  };
  const Row rows[] = {{"held without sharing", 0, false},
                      {"held for reading only", FILE_SHARE_READ, false},
                      {"held with delete sharing", FILE_SHARE_READ | FILE_SHARE_DELETE, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write("new.txt", "new");
    write("target.txt", "old");
    HANDLE held = CreateFileW(path("target.txt").c_str(), GENERIC_READ, row.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(MoveFileExW(path("new.txt").c_str(), path("target.txt").c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE,
              row.replaced);
    if (!row.replaced) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(held);
    EXPECT_EQ(content("target.txt"), row.replaced ? "new" : "old");
    // Once let go it is replaced.
    if (!row.replaced) {
      EXPECT_TRUE(MoveFileExW(path("new.txt").c_str(), path("target.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
      EXPECT_EQ(content("target.txt"), "new");
    }
  }
}

// CREATE_NEW makes a file only where no name is taken: a file, a folder, a link (dangling too).
TEST_F(FilesTest, CreateNewRefusesEveryTakenName) {
  write("file.txt", "keep");
  QDir(root()).mkdir("folder");
  ASSERT_EQ(::symlink((root() + "/nowhere").toUtf8().constData(), (root() + "/dangling").toUtf8().constData()), 0);
  for (const char* name : {"file.txt", "folder", "dangling"}) {
    SCOPED_TRACE(name);
    HANDLE h = CreateFileW(path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  }
  EXPECT_EQ(content("file.txt"), "keep");
  EXPECT_FALSE(QFileInfo::exists(root() + "/nowhere"));
  HANDLE h = CreateFileW(path("fresh.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The new handle takes part in sharing like any other.
  EXPECT_EQ(CreateFileW(path("fresh.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// What a listing and the attribute query say of links and special files: a link is a reparse
// point, with the folder flag when it points to a folder; a pipe is a device.
TEST_F(FilesTest, ListingsReportLinksAndPipesAsWhatTheyAre) {
  write("file.txt", "f");
  ASSERT_TRUE(QDir().mkpath(root() + "/dir"));
  ASSERT_TRUE(QFile::link(root() + "/dir", root() + "/dirlink"));
  ASSERT_TRUE(QFile::link(root() + "/file.txt", root() + "/filelink"));
  ASSERT_TRUE(QFile::link(root() + "/nowhere", root() + "/dangling"));
  ASSERT_EQ(::mkfifo((root() + "/pipe").toUtf8().constData(), 0600), 0);
  const std::pair<const char*, DWORD> rows[] = {
      {"file.txt", FILE_ATTRIBUTE_ARCHIVE},
      {"dir", FILE_ATTRIBUTE_DIRECTORY},
      {"dirlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"filelink", FILE_ATTRIBUTE_REPARSE_POINT},
      {"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
      {"pipe", FILE_ATTRIBUTE_DEVICE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.first);
    EXPECT_EQ(GetFileAttributesW(path(row.first).c_str()), row.second);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path(row.first).c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, row.second);
    FindClose(find);
  }
}

// A copy is written to a temporary file that is new: a link or hard link found under its name is
// removed, never written through.
TEST_F(FilesTest, CopiesWriteNoFileThroughALinkUnderTheTemporaryName) {
  write("from.txt", "copied");
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    write("outside.txt", "outside");
    // The name the next temporary beside to.txt takes: the counter behind the names counts up by one.
    const std::string taken = vxplatform::partialFileName((root() + "/to.txt").toStdString());
    const QString temporary = QString::fromStdString(taken.substr(0, taken.rfind('.') + 1)) +
                              QString::number(std::stoi(taken.substr(taken.rfind('.') + 1)) + 1);
    QFile::remove(temporary);
    const QByteArray outside = (root() + "/outside.txt").toUtf8();
    ASSERT_EQ(hard ? ::link(outside.constData(), temporary.toUtf8().constData())
                   : ::symlink(outside.constData(), temporary.toUtf8().constData()),
              0);
    ASSERT_TRUE(CopyFileW(path("from.txt").c_str(), path("to.txt").c_str(), FALSE));
    EXPECT_EQ(content("to.txt"), "copied");
    EXPECT_EQ(content("outside.txt"), "outside");
    EXPECT_FALSE(QFileInfo::exists(temporary) || QFileInfo(temporary).isSymLink());
  }
}

TEST(PathsTest, CompareAsTheFileSystemDoes) {
  struct Row {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
    bool aStartsWithB;
  };
  const Row rows[] = {
      {L"/pkg/res/a.png", L"/pkg/res/a.png", true, true},
      {L"/pkg\\res\\a.png", L"/pkg/res/a.png", true, true},
      {L"/pkg/Res/A.png", L"/pkg/res/a.png", false, false},
      {L"/pkg/res/a.png", L"/pkg/", false, true},
      {L"/pkg/res/a.png", L"/pkg\\", false, true},
      {L"/pkgX/a", L"/pkg/", false, false},
      {L"/pkg", L"/pkg/", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(QString::fromWCharArray(row.a).toStdString() + " | " + QString::fromWCharArray(row.b).toStdString());
    EXPECT_EQ(vxplatform::samePath(row.a, row.b), row.same);
    EXPECT_EQ(vxplatform::pathStartsWith(row.a, row.b), row.aStartsWithB);
  }
}

TEST(PathsTest, FullPathNamesAreAbsoluteAndResolved) {
  const std::wstring cwd = QDir::currentPath().toStdWString();
  struct Row {
    const wchar_t* path;
    std::wstring full;
    const wchar_t* filePart;  // null: none
  } rows[] = {
      {L"/pkg/./res/../a.png", L"/pkg/a.png", L"a.png"},
      {L"\\pkg\\res\\", L"/pkg/res/", nullptr},
      {L"rel\\x.txt", cwd + L"/rel/x.txt", L"x.txt"},
      {L"/../..", L"/", nullptr},
      {L"/a//b", L"/a/b", L"b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(QString::fromWCharArray(row.path).toStdString());
    wchar_t buffer[300];
    LPWSTR filePart = buffer;
    ASSERT_EQ(GetFullPathNameW(row.path, 300, buffer, &filePart), row.full.size());
    EXPECT_EQ(std::wstring(buffer), row.full);
    if (row.filePart) {
      EXPECT_STREQ(filePart, row.filePart);
    } else {
      EXPECT_EQ(filePart, nullptr);
    }
    // A buffer too small gets nothing and the size it needs, terminator included.
    wchar_t small[4] = {L'x', 0, 0, 0};
    EXPECT_EQ(GetFullPathNameW(row.path, static_cast<DWORD>(row.full.size()), small, nullptr), row.full.size() + 1);
    EXPECT_EQ(small[0], L'x');
  }
  EXPECT_EQ(GetFullPathNameW(L"", 300, nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(BstrTest, KeepsItsLengthAndIsFreedWithItsValue) {
  BSTR text = SysAllocString(L"héllo");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(SysStringByteLen(text), 5u * sizeof(OLECHAR));
  EXPECT_EQ(std::wstring(text), L"héllo");
  SysFreeString(text);

  const OLECHAR withNull[] = {L'a', L'\0', L'b'};
  BSTR inner = SysAllocStringLen(withNull, 3);
  EXPECT_EQ(SysStringLen(inner), 3u);
  EXPECT_EQ(inner[2], L'b');
  EXPECT_EQ(inner[3], L'\0');
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);

  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = inner;
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

// INI writes that Python's configparser reads back: keys replaced in place with their spelling kept, keys added to
// their section, sections and keys removed; the byte-order mark and comments stay, every line ends with CR LF.
TEST_F(FilesTest, PrivateProfileWritesAreReadBackByConfigParser) {
  write("p.ini", "\xEF\xBB\xBF; note\r\n[A]\r\nx = 1\r\ny=2\r\n\r\n[B]\nk=v\n");
  const std::wstring file = path("p.ini");
  struct Step {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  };
  const Step steps[] = {{L"a", L"X", L"10"}, {L"a", L"z", L"3"},     {L"B", nullptr, nullptr},
                        {L"C", L"k", L"\u4f60\u597d"}, {L"A", L"y", nullptr}, {L"D", L"gone", nullptr}};
  for (const Step& s : steps) EXPECT_TRUE(WritePrivateProfileStringW(s.section, s.key, s.value, file.c_str()));
  EXPECT_EQ(vxtest::configParserEntries(root() + "/p.ini"),
            (QStringList{"A.x=10", "A.z=3", QString::fromUtf8("C.k=\xe4\xbd\xa0\xe5\xa5\xbd")}));
  const QByteArray written = content("p.ini");
  EXPECT_EQ(written, "\xEF\xBB\xBF; note\r\n[A]\r\nx=10\r\nz=3\r\n\r\n[C]\r\nk=\xe4\xbd\xa0\xe5\xa5\xbd\r\n");

  // A line break would make a new key or section: refused, the file as it was.
  EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"x", L"1\r\n[evil]", file.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(content("p.ini"), written);
  // The file is made, its folder is not.
  EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"x", L"1", path("no/such/p.ini").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(QDir(root() + "/no").exists());
}

}  // namespace
