// reg_helper get <HKCU|HKLM> <key> <name>           prints the REG_SZ value (exit 2: missing)
// reg_helper set <HKCU|HKLM> <key> <name> <value>    writes a REG_SZ value
// reg_helper fill <HKCU|HKLM> <key> <prefix> <n>     writes <prefix>0 .. <prefix>n-1, each its own number
#include <cstdio>
#include <cstring>
#include <string>

#include "vxplatform/text.h"
#include "win/registry.h"

namespace {

HKEY hive(const char* name) { return std::strcmp(name, "HKLM") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

bool setText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  LONG r = RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  using vxplatform::utf8ToWide;
  if (argc < 5) return 64;
  const std::string op = argv[1];
  const HKEY root = hive(argv[2]);
  const std::wstring key = utf8ToWide(argv[3]);
  const std::wstring name = utf8ToWide(argv[4]);
  if (op == "get") {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 2;
    wchar_t buf[1024] = {0};
    DWORD size = sizeof(buf) - sizeof(wchar_t);
    DWORD type = 0;
    LONG r = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_SZ) return 2;
    std::printf("%s", vxplatform::wideToUtf8(buf).c_str());
    return 0;
  }
  if (op == "set" && argc >= 6) return setText(root, key, name, utf8ToWide(argv[5])) ? 0 : 1;
  if (op == "fill" && argc >= 6) {
    const int n = std::atoi(argv[5]);
    for (int i = 0; i < n; ++i) {
      if (!setText(root, key, name + std::to_wstring(i), std::to_wstring(i))) return 1;
    }
    return 0;
  }
  return 64;
}
