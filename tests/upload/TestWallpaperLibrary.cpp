// A stand-in of the wallpaper product's library: "install" writes its argument to the file named by
// VX_TEST_WP_INSTALL_OUT.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void install(const char* arguments) {
  const char* out = std::getenv("VX_TEST_WP_INSTALL_OUT");
  if (!out) return;
  if (FILE* f = std::fopen(out, "wb")) {
    std::fputs(arguments, f);
    std::fclose(f);
  }
}
