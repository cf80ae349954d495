// quorl-lv2-gen BUNDLE_DIR MIRROR_SOURCE: writes the LV2 bundle's manifest.ttl, QuorlEQ.ttl and presets.ttl
// into BUNDLE_DIR and the UI library's plug-in mirror into MIRROR_SOURCE, from a QuorlEQ built on the LV2
// adapter.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/QuorlEQ.h"
#include "lv2/gen/Lv2BundleWriter.h"

namespace {

bool Write(const std::filesystem::path& path, const std::string& content)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: %s BUNDLE_DIR MIRROR_SOURCE\n", argv[0]);
    return 2;
  }
  const std::filesystem::path bundle = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(bundle, ec);

  auto plugin = std::make_unique<ondrell::QuorlEQ>(ondrell::CreationArgs{});
  const ondrell::lv2::Lv2BundleWriter writer(*plugin);
  const std::string problems = writer.Problems();
  if (!problems.empty())
  {
    std::fprintf(stderr, "quorl-lv2-gen: the plug-in cannot be described:\n%s", problems.c_str());
    return 1;
  }
  const bool ok = Write(bundle / "manifest.ttl", writer.Manifest()) &&
                  Write(bundle / "QuorlEQ.ttl", writer.PluginDescription()) &&
                  Write(bundle / "presets.ttl", writer.Presets()) &&
                  Write(argv[2], writer.MirrorSource());
  if (!ok)
  {
    std::fprintf(stderr, "quorl-lv2-gen: cannot write the files\n");
    return 1;
  }
  return 0;
}
