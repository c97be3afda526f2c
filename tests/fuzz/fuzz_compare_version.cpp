// Version texts compared with StringUtil::compareVersion (versions read from files, the registry and
// servers). Input: the two versions, split at the first line feed.
#include <string>

#include "framework/utils/StringUtil.h"
#include "fuzz/FuzzTarget.h"

std::vector<QByteArray> vxfuzz::seeds() {
  return {
      QByteArray("1.10\n1.9"),
      QByteArray("1.2.0\n1.2"),
      QByteArray("1.02\n1.2"),
      QByteArray("8.1.0.12\n8.1.0.12"),
      QByteArray("99999999999999999999.1\n-99999999999999999999.1"),
      QByteArray("..\n.."),
      QByteArray("1. 2.x\n1.+2.\xE4\xB8\xAD"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string first = input.substr(0, cut);
  const std::string second = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  StringUtil::compareVersion(first, second);
  StringUtil::compareVersion(second, first);
  // A version is never newer than itself.
  VX_FUZZ_CHECK(!StringUtil::compareVersion(first, first));
  return 0;
}
