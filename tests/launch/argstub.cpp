// Writes its process id and then each argument, every entry ended by a NUL byte, to the file
// named by VX_STUB_OUT (through a temporary file, so the file appears complete); a VX_STUB_OUT that
// ends in "/" names a folder, where each run writes a file named after its process id. Then sleeps
// VX_STUB_SLEEP_MS milliseconds and exits with VX_STUB_EXIT.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (const char* target = std::getenv("VX_STUB_OUT")) {
    std::string out = target;
    if (!out.empty() && out.back() == '/') out += std::to_string(getpid());
    std::string data = std::to_string(getpid());
    data.push_back('\0');
    for (int i = 0; i < argc; ++i) {
      data += argv[i];
      data.push_back('\0');
    }
    const std::string temp = out + ".part" + std::to_string(getpid());
    if (FILE* f = std::fopen(temp.c_str(), "wb")) {
      std::fwrite(data.data(), 1, data.size(), f);
      std::fclose(f);
      std::rename(temp.c_str(), out.c_str());
    }
  }
  if (const char* ms = std::getenv("VX_STUB_SLEEP_MS")) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  const char* code = std::getenv("VX_STUB_EXIT");
  return code ? std::atoi(code) : 0;
}
