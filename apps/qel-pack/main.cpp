// qel-pack: the content packer a game team runs. It turns a content folder and
// a layout file into the game's bundle set for one platform, in the layout
// packaged with the app and/or the content server's layout:
//   qel-pack --content DIR --layout FILE [--platform Android|iOS]
//            [--packaged DIR] [--server DIR]
// Exit status: 0 when written, 1 when the input is refused, 2 for a bad command line.
#include <cstring>
#include <iostream>
#include <string>

#include "content/QelPacker.h"
#include "platform/engine/Log.h"

namespace {

int Usage(const std::string& why) {
  std::cerr << "qel-pack: " << why << "\n"
            << "usage: qel-pack --content DIR --layout FILE [--platform Android|iOS] [--packaged DIR] [--server DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qel::engine::Log::SetConsoleOutput(false);
  qel::QelPackOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string* target = arg == "--content"    ? &options.contentDir
                          : arg == "--layout"   ? &options.layoutFile
                          : arg == "--platform" ? &options.platform
                          : arg == "--packaged" ? &options.packagedDir
                          : arg == "--server"   ? &options.serverDir
                                                : nullptr;
    if (arg == "--help" || arg == "-h") {
      Usage("packs a content folder into bundles");
      return 0;
    }
    if (!target) return Usage("unknown option " + arg);
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    *target = argv[++i];
  }
  if (options.contentDir.empty()) return Usage("--content is required");
  if (options.layoutFile.empty()) return Usage("--layout is required");
  try {
    const auto result = qel::QelPacker::Pack(options);
    std::cout << "qel-pack: " << result.game << " " << *result.versionInfo.version << " (" << options.platform
              << "): " << result.versionInfo.BundleList().size() << " bundles, " << result.writtenFiles.size()
              << " files written\n";
    return 0;
  } catch (const qel::PackError& e) {
    std::cerr << "qel-pack: error: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "qel-pack: error: " << e.what() << "\n";
    return 1;
  }
}
