/*
 * Exercises the KRegister wrapper and the Windows version checks against the simulated platform.
 * Tests open keys through KRegister and compare the outcome with raw stored bytes, with plain API
 * calls or with what a separate helper process sees. Three pieces of state outlive a single
 * object: the simulated bitness, KRegister's cached copy of it and the system profile; the fixture
 * restores them so that tests do not depend on their order. Within a test the steps often build on
 * each other, because keys created early are opened, read or deleted later.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <string>

#include "framework/utils/KRegister.h"
#include "framework/utils/VersionHelpers.h"
#include "support/TestEnv.h"
#include "vxplatform/testing/modules.h"
#include "vxplatform/testing/process.h"
#include "vxplatform/testing/registry.h"
#include "vxplatform/testing/version.h"
#include "win/windows.h"

namespace {

class RegistryTest : public vxtest::PlatformRootTest {
 protected:
  void SetUp() override {
    PlatformRootTest::SetUp();
    resetWow64();
  }
  void TearDown() override {
    resetWow64();
    // Undoes setSystemProfile, so a simulated older Windows does not reach the next test.
    vxplatform::resetSystemProfile();
    PlatformRootTest::TearDown();
  }
  // Puts back the bitness, the presence of the function that reports it, and the cached answer.
  // The cache must be cleared as well, since KRegister would otherwise not ask again.
  static void resetWow64() {
    vxplatform::setWow64Process(false);
    vxplatform::setSystemFunctionPresent("kernel32", "IsWow64Process", true);
    KRegister::s_nIsWow64 = -1;
  }

  // Returns the stored bytes without conversion, or the marker text if there is no such value, in
  // which case type is left untouched. It takes no view: a 32-bit value is reached by spelling out
  // WOW6432Node in the key.
  static std::string raw(HKEY hive, const std::wstring& key, const std::wstring& name, DWORD* type = nullptr) {
    DWORD t = 0;
    std::string bytes;
    if (!vxplatform::registryRawValue(hive, key, name, t, bytes)) return "<missing>";
    if (type) *type = t;
    return bytes;
  }

  // Goes through the plain API rather than KRegister, so that the view is chosen here and not by
  // the class under test. The value is named v in each case.
  static void createWithView(HKEY root, const wchar_t* path, REGSAM view, const wchar_t* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The two marker texts tell a key that did not open from a value that could not be read as text.
  // Attach hands the key to reg, whose destructor closes it, so there is no RegCloseKey here.
  static CStringW readText(HKEY root, const wchar_t* path, const wchar_t* name, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return L"<no key>";
    KRegister reg;
    reg.Attach(key);
    CStringW text;
    if (!reg.Read(name, text)) return L"<no value>";
    return text;
  }
};

// Runs the registry helper to its end, waiting up to 20 seconds, and decodes its output as UTF-8.
// Pass exitCode to learn whether it succeeded; the output alone does not say.
QString runHelper(const QStringList& args, int* exitCode = nullptr) {
  QProcess p;
  p.start(QStringLiteral(VX_REG_HELPER), args);
  p.waitForFinished(20000);
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Without a key, Read and Write return false before reaching the system, so the last error stays 0
// and the output variables keep their values.
TEST_F(RegistryTest, FreshObjectMakesNoCalls) {
  KRegister reg;
  DWORD number = 7;
  CStringW text = L"keep";
  EXPECT_EQ(reg.GetLastError(), 0);
  EXPECT_FALSE(reg.Read(L"x", number));
  EXPECT_FALSE(reg.Read(L"x", text));
  EXPECT_FALSE(reg.Write(L"x", L"y"));
  EXPECT_FALSE(reg.Write(L"x", DWORD(1)));
  EXPECT_EQ(reg.GetLastError(), 0);
  EXPECT_EQ(number, 7u);
  EXPECT_EQ(text, L"keep");
  // Deleting always asks the system, which refuses a missing key handle.
  EXPECT_FALSE(reg.DeleteValue(L"x"));
  // The error is new, which shows that this call did get as far as the system.
  EXPECT_EQ(reg.GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, OpeningAndViews) {
  // The third argument has opposite meanings: for Open, 1 means do not create the key, while for
  // Open3, 1 means create it.
  enum How { OpenOnly, OpenCreate, Open3NoCreate, Open3Create };
  const struct {
    HKEY root;
    const wchar_t* path;
    How how;
    bool ok;
    int error;
  } rows[] = {
      {HKEY_CURRENT_USER, L"Software\\VexoTest\\A", OpenOnly, false, ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, L"Software\\VexoTest\\A", Open3NoCreate, false, ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, L"Software\\VexoTest\\A", OpenCreate, true, 0},
      {HKEY_CURRENT_USER, L"SOFTWARE\\vexotest\\a", OpenOnly, true, 0},
      // HKCU\Software is one key in both views.
      {HKEY_CURRENT_USER, L"Software\\VexoTest\\A", Open3NoCreate, true, 0},
      {HKEY_LOCAL_MACHINE, L"Software\\VexoTest\\B", Open3NoCreate, false, ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, L"Software\\VexoTest\\B", Open3Create, true, 0},
      // A native process's Open3 made the 32-bit key: the default (64-bit) view does not see it...
      {HKEY_LOCAL_MACHINE, L"Software\\VexoTest\\B", OpenOnly, false, ERROR_FILE_NOT_FOUND},
      // ...it lives where 32-bit programs find it.
      {HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\VexoTest\\B", OpenOnly, true, 0},
      {HKEY_LOCAL_MACHINE, L"Software\\VexoTest\\B", Open3NoCreate, true, 0},
  };
  int i = 0;
  // The rows run in order and depend on each other: the same path fails at first, is created by a
  // later row and opens after that. Moving a row changes what it should expect.
  for (const auto& r : rows) {
    SCOPED_TRACE(i++);
    // A new object for each row, so that the last error belongs to this row's call alone.
    KRegister reg;
    BOOL ok = FALSE;
    switch (r.how) {
      case OpenOnly: ok = reg.Open(r.root, r.path, 1); break;
      case OpenCreate: ok = reg.Open(r.root, r.path, 0); break;
      case Open3NoCreate: ok = reg.Open3(r.root, r.path, 0); break;
      case Open3Create: ok = reg.Open3(r.root, r.path, 1); break;
    }
    EXPECT_EQ(ok != FALSE, r.ok);
    EXPECT_EQ(reg.GetLastError(), r.error);
  }
}

// Open3 picks the view opposite to the process's own: a native process gets the 32-bit key and a
// WOW64 process the 64-bit one.
TEST_F(RegistryTest, Open3ViewFollowsWow64) {
  createWithView(HKEY_LOCAL_MACHINE, L"Software\\VexoView", KEY_WOW64_64KEY, L"64");
  createWithView(HKEY_LOCAL_MACHINE, L"Software\\VexoView", KEY_WOW64_32KEY, L"32");
  // The literal is split after the NUL because \0 followed by 2 would be read as one octal escape.
  // Two digits and the terminator make 3 * 2 = 6 bytes.
  EXPECT_EQ(raw(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\VexoView", L"V"), std::string("3\0" "2\0\0\0", 6));

  CStringW text;
  KRegister native;
  ASSERT_TRUE(native.Open3(HKEY_LOCAL_MACHINE, L"Software\\VexoView", 0));
  ASSERT_TRUE(native.Read(L"v", text));
  EXPECT_EQ(text, L"32");

  // The native Open3 has already cached the bitness. Without this reset the second object would go
  // on using the 32-bit view and read 32.
  KRegister::s_nIsWow64 = -1;
  vxplatform::setWow64Process(true);
  KRegister wow64;
  ASSERT_TRUE(wow64.Open3(HKEY_LOCAL_MACHINE, L"Software\\VexoView", 0));
  ASSERT_TRUE(wow64.Read(L"v", text));
  EXPECT_EQ(text, L"64");

  // Written through one view and read through the other, because HKCU\Software is shared between
  // them.
  createWithView(HKEY_CURRENT_USER, L"Software\\VexoView", KEY_WOW64_32KEY, L"user");
  EXPECT_EQ(readText(HKEY_CURRENT_USER, L"Software\\VexoView", L"v", KEY_WOW64_64KEY), L"user");
}

TEST_F(RegistryTest, ValueTypes) {
  KRegister reg;
  ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, L"Software\\VexoTypes", 0));
  const BYTE blob[] = {1, 2, 3};
  // The overload decides the stored type: text becomes REG_SZ, a DWORD becomes REG_DWORD, and a
  // buffer with a size becomes REG_BINARY.
  ASSERT_TRUE(reg.Write(L"s", L"abc"));
  ASSERT_TRUE(reg.Write(L"d", DWORD(0x01020304)));
  ASSERT_TRUE(reg.Write(L"b", blob, 3));
  // The emoji does not fit one 16-bit unit and is stored as the surrogate pair D83D DE00. With x
  // and the terminator that makes 2 + 4 + 2 = 8 bytes.
  ASSERT_TRUE(reg.Write(L"e", L"x\U0001F600"));
  const std::wstring key = L"Software\\VexoTypes";
  // Values that Write would not produce are planted raw: one without a terminator, one with a NUL
  // in the middle, and one of another text type. The first two both read as ab, since reading
  // stops at the stored end or at the first NUL.
  ASSERT_TRUE(vxplatform::setRegistryRawValue(HKEY_CURRENT_USER, key, L"noZero", REG_SZ, std::string("a\0b\0", 4)));
  ASSERT_TRUE(vxplatform::setRegistryRawValue(HKEY_CURRENT_USER, key, L"embedded", REG_SZ,
                                              std::string("a\0b\0\0\0c\0\0\0", 10)));
  // KRegister::Read refuses this type as text, unlike CommonUtil::readAppReg, which accepts it.
  ASSERT_TRUE(vxplatform::setRegistryRawValue(HKEY_CURRENT_USER, key, L"expand", REG_EXPAND_SZ, std::string("a\0\0\0", 4)));

  // Stored form: type and raw bytes, texts in UTF-16LE with their terminator.
  const struct {
    const wchar_t* name;
    DWORD type;
    std::string bytes;
  } stored[] = {
      {L"s", REG_SZ, std::string("a\0b\0c\0\0\0", 8)},
      {L"d", REG_DWORD, std::string("\x04\x03\x02\x01", 4)},
      {L"b", REG_BINARY, std::string("\x01\x02\x03", 3)},
      {L"e", REG_SZ, std::string("x\0\x3D\xD8\x00\xDE\0\0", 8)},
  };
  // The number 0x01020304 is stored with its low byte first, as 04 03 02 01.
  for (const auto& s : stored) {
    SCOPED_TRACE(QString::fromWCharArray(s.name).toStdString());
    DWORD type = 0;
    EXPECT_EQ(raw(HKEY_CURRENT_USER, key, s.name, &type), s.bytes);
    EXPECT_EQ(type, s.type);
  }

  // Reads by type.
  const struct {
    const wchar_t* name;
    bool asText;
    const wchar_t* text;
    bool asNumber;
    DWORD number;
  } reads[] = {
      {L"s", true, L"abc", false, 0},
      {L"S", true, L"abc", false, 0},
      {L"e", true, L"x\U0001F600", false, 0},
      {L"d", false, nullptr, true, 0x01020304},
      {L"b", false, nullptr, false, 0},
      {L"noZero", true, L"ab", false, 0},
      {L"embedded", true, L"ab", false, 0},
      {L"expand", false, nullptr, false, 0},
      {L"missing", false, nullptr, false, 0},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(QString::fromWCharArray(r.name).toStdString());
    CStringW text = L"unchanged";
    // A value no row expects, so a refused read that still wrote to number would be noticed.
    DWORD number = 99;
    EXPECT_EQ(reg.Read(r.name, text) != FALSE, r.asText);
    EXPECT_EQ(reg.Read(r.name, number) != FALSE, r.asNumber);
    // After a refused text read only the return value is checked, so callers should not rely on
    // what text holds then.
    if (r.asText) {
      EXPECT_EQ(text, r.text);
    }
    EXPECT_EQ(number, r.asNumber ? r.number : 99u);
  }

  BYTE buffer[8] = {};
  // In and out: the capacity of the buffer goes in, the number of bytes read comes back. This
  // overload hands out the raw bytes, here those of a DWORD.
  DWORD size = sizeof(buffer);
  ASSERT_TRUE(reg.Read(L"d", buffer, size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buffer[0], 4);

  // Deletes the value written as s, since names ignore case; the second attempt then finds
  // nothing.
  EXPECT_TRUE(reg.DeleteValue(L"S"));
  EXPECT_EQ(raw(HKEY_CURRENT_USER, key, L"s"), "<missing>");
  EXPECT_FALSE(reg.DeleteValue(L"s"));
  EXPECT_EQ(reg.GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteKeyNeedsAnEmptyKey) {
  KRegister reg;
  // Creates the whole chain of keys in one call. The same object then moves on to the parent,
  // because DeleteKey takes paths relative to the open key.
  ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, L"Software\\VexoDel\\Child\\Leaf", 0));
  ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, L"Software\\VexoDel", 0));
  // Child still has Leaf below it, and a key with subkeys is refused rather than deleted with its
  // contents. The calls below therefore go from the deepest key upwards.
  EXPECT_FALSE(reg.DeleteKey(L"Child"));
  EXPECT_EQ(reg.GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(reg.DeleteKey(L"child\\LEAF"));
  EXPECT_TRUE(reg.DeleteKey(L"Child"));
  KRegister gone;
  // Opened with 1, so that the check itself does not create the key again.
  EXPECT_FALSE(gone.Open(HKEY_CURRENT_USER, L"Software\\VexoDel\\Child", 1));
}

TEST_F(RegistryTest, DetachAttachAndCopies) {
  {
    KRegister a;
    ASSERT_TRUE(a.Open(HKEY_CURRENT_USER, L"Software\\VexoOwn", 0));
    ASSERT_TRUE(a.Write(L"v", L"x"));
  }
  HKEY detached = nullptr;
  {
    KRegister b;
    ASSERT_TRUE(b.Open(HKEY_CURRENT_USER, L"Software\\VexoOwn", 1));
    // Detach gives up ownership: the destructor of b no longer closes the key, and whoever holds
    // the handle has to.
    detached = b.Detach();
  }
  // The detached key outlived its object.
  DWORD size = 0;
  // A null buffer asks only for the size, which is enough to show that the handle still works.
  EXPECT_EQ(RegQueryValueExW(detached, L"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);

  HKEY second = nullptr;
  // Opened while detached is still open, so the two handles differ and the checks below can tell
  // which one was closed.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VexoOwn", 0, KEY_READ, &second), ERROR_SUCCESS);
  {
    KRegister c;
    c.Attach(detached);
    c.Attach(second);  // closes the first
    EXPECT_EQ(RegCloseKey(detached), ERROR_INVALID_HANDLE);
    CStringW text;
    EXPECT_TRUE(c.Read(L"v", text));
  }
  // The destructor of c has closed the attached key, so the caller must not use or close it after
  // Attach.
  EXPECT_EQ(RegCloseKey(second), ERROR_INVALID_HANDLE);

  // Copies hold keys of their own: closing one leaves the other working.
  KRegister d;
  ASSERT_TRUE(d.Open(HKEY_CURRENT_USER, L"Software\\VexoOwn", 1));
  KRegister e;
  // Covers assignment, while f below covers the copy constructor, made from an object that is
  // itself a copy. In each case the source is closed before the copy is read.
  e = d;
  d.Close();
  CStringW text;
  EXPECT_TRUE(e.Read(L"v", text));
  KRegister f(e);
  e.Close();
  EXPECT_TRUE(f.Read(L"v", text));
  EXPECT_EQ(text, L"x");
}

TEST_F(RegistryTest, Wow64IsAskedOnce) {
  vxplatform::setWow64Process(true);
  EXPECT_EQ(KRegister::IsWow64(), 1);
  vxplatform::setWow64Process(false);
  // Still 1 although the process now reports otherwise: the first answer is kept until the static
  // is set back to -1.
  EXPECT_EQ(KRegister::IsWow64(), 1);
  KRegister::s_nIsWow64 = -1;
  EXPECT_EQ(KRegister::IsWow64(), 0);

  // A system without IsWow64Process counts as not WOW64.
  KRegister::s_nIsWow64 = -1;
  vxplatform::setWow64Process(true);
  // The simulated answer is set to true just before, so a result of 0 can only come from the
  // absent function.
  vxplatform::setSystemFunctionPresent("kernel32", "IsWow64Process", false);
  EXPECT_EQ(KRegister::IsWow64(), 0);
}

TEST_F(RegistryTest, SecondProcessSeesWrites) {
  KRegister reg;
  ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, L"Software\\VexoShared", 0));
  ASSERT_TRUE(reg.Write(L"v", L"from parent \u00fc"));
  int code = -1;
  // The helper asks for V while v was written, so this also checks that case is ignored across
  // processes, and that the accented letter survives.
  EXPECT_EQ(runHelper({"get", "HKCU", "Software\\VexoShared", "V"}, &code), QString::fromUtf8("from parent \u00fc"));
  EXPECT_EQ(code, 0);

  // This process has the hive in memory; the child's write must still reach it.
  runHelper({"set", "HKCU", "software\\vexoshared", "v", "from child"}, &code);
  EXPECT_EQ(code, 0);
  CStringW text;
  ASSERT_TRUE(reg.Read(L"v", text));
  EXPECT_EQ(text, L"from child");

  // Two writers at once lose nothing.
  QProcess a, b;
  a.start(QStringLiteral(VX_REG_HELPER), {"fill", "HKCU", "Software\\VexoShared", "a", "40"});
  b.start(QStringLiteral(VX_REG_HELPER), {"fill", "HKCU", "Software\\VexoShared", "b", "40"});
  // Both helpers are started before either is waited for; waiting between the starts would keep
  // their writes from overlapping.
  ASSERT_TRUE(a.waitForFinished(30000));
  ASSERT_TRUE(b.waitForFinished(30000));
  EXPECT_EQ(a.exitCode(), 0);
  EXPECT_EQ(b.exitCode(), 0);
  // Expects 80 values, a0 to a39 and b0 to b39, each holding its own index as text. They are read
  // through the key opened before the helpers ran, so no reopening is needed.
  for (int i = 0; i < 40; ++i) {
    for (const wchar_t* prefix : {L"a", L"b"}) {
      std::wstring name = prefix + std::to_wstring(i);
      ASSERT_TRUE(reg.Read(name.c_str(), text)) << i;
      EXPECT_EQ(text, CStringW(std::to_wstring(i)));
    }
  }
}

TEST_F(RegistryTest, VersionChecksFollowTheProfile) {
  // The default profile counts as Windows 10 or later and as a workstation.
  EXPECT_TRUE(VersionHelpers::IsWindows7OrGreater());
  EXPECT_TRUE(VersionHelpers::IsWindows1OorGreater());
  EXPECT_FALSE(VersionHelpers::IsWindowsServer());

  vxplatform::SystemProfile win7;
  win7.majorVersion = 6;
  win7.minorVersion = 1;
  win7.buildNumber = 7601;
  win7.servicePackMajor = 1;
  win7.productType = VER_NT_SERVER;
  vxplatform::setSystemProfile(win7);
  // The checks run while this table is being filled, so the profile has to be set before it. Major
  // version, minor version and service pack are compared in that order: 6.1 with pack 1 fails
  // against 6.1 with pack 2.
  const struct {
    bool got, want;
  } rows[] = {
      {VersionHelpers::IsWindowsXPSP3OrGreater(), true},
      {VersionHelpers::IsWindowsVistaSP2OrGreater(), true},
      {VersionHelpers::IsWindows7OrGreater(), true},
      {VersionHelpers::IsWindows7SP1OrGreater(), true},
      {VersionHelpers::IsWindowsVersionOrGreater(6, 1, 2), false},
      // A higher minor version wins over a lower service pack.
      {VersionHelpers::IsWindowsVersionOrGreater(6, 0, 5), true},
      {VersionHelpers::IsWindows8OrGreater(), false},
      {VersionHelpers::IsWindows1OorGreater(), false},
      {VersionHelpers::IsWindowsServer(), true},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << i;
}
