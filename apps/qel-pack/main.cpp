// qel-pack: the content packer a game team runs. It turns a content folder and
// a layout file into the game's bundle set for one platform, in the layout
// packaged with the app and/or the content server's layout:
//   qel-pack --content DIR --layout FILE [--platform Android|iOS]
//            [--packaged DIR] [--server DIR]
// Exit status: 0 when written, 1 when the input is refused, 2 for a bad command line.
#include <cstring>
#include <iostream>
#include <string>

#include "apps/qel-pack/QelPacker.h"
#include "platform/engine/Log.h"

namespace {

constexpr const char* kUsage =
    "usage: qel-pack --content DIR --layout FILE [--platform Android|iOS] [--packaged DIR] [--server DIR]\n";

constexpr const char* kHelp =
    "qel-pack: packs a content folder into a game's bundle set for one platform.\n"
    "\n"
    "  --content DIR       the content folder; every asset entry of the layout is a\n"
    "                      file or folder relative to it (required)\n"
    "  --layout FILE       the layout file (JSON): game, version, asset_date and the\n"
    "                      bundles with their asset entries and dependencies (required)\n"
    "  --platform NAME     Android (the default) or iOS: names the platform manifest\n"
    "                      bundle and the server's platform folder\n"
    "  --packaged DIR      writes DIR/Bundles/: the bundles and version.json packaged\n"
    "                      with the app\n"
    "  --server DIR        writes DIR/<game>/<platform>/version.json and\n"
    "                      DIR/<game>/<platform>/<version>/Bundles/: the content\n"
    "                      server's layout\n"
    "  --help, -h          shows this text\n"
    "\n"
    "At least one of --packaged and --server is needed. Nothing is moved into place\n"
    "until every file of every output is written. Warnings go to the error stream.\n"
    "Exit status: 0 when written, 1 when the input is refused, 2 for a bad command line.\n";

// Reports a command line that cannot be used and hands back exit status 2, so a caller can write
// return Usage(...). Parse errors and a PackUsageError thrown by the packer both end here.
int Usage(const std::string& why) {
  std::cerr << "qel-pack: " << why << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  qel::engine::Log::SetConsoleOutput(false);
  qel::QelPackOptions options;
  // Options come in pairs, and the value is taken by a second step of i in the body: with
  // --content a --layout b, i is 1 at the name, 2 at the value and 3 on the next round. A repeated
  // option overwrites the earlier value. A value is not inspected, so in --content --help the
  // second word becomes the folder name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp << kUsage;
      return 0;
    }
    std::string* target = arg == "--content"    ? &options.contentDir
                          : arg == "--layout"   ? &options.layoutFile
                          : arg == "--platform" ? &options.platform
                          : arg == "--packaged" ? &options.packagedDir
                          : arg == "--server"   ? &options.serverDir
                                                : nullptr;
    if (!target) return Usage("unknown option " + arg);
    // Must come before the value is read: argv[argc] is a null pointer, from which a std::string
    // cannot be assigned.
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    *target = argv[++i];
  }
  // An empty string counts as missing, so --content "" is refused as well. The platform and the
  // output folders are left for Pack to judge.
  if (options.contentDir.empty()) return Usage("--content is required");
  if (options.layoutFile.empty()) return Usage("--layout is required");
  try {
    const auto result = qel::QelPacker::Pack(options);
    // Warnings do not change the exit status, and they stay out of the summary on standard output.
    for (const auto& w : result.warnings) std::cerr << "qel-pack: warning: " << w << "\n";
    std::cout << "qel-pack: " << result.game << " " << *result.versionInfo.version << " (" << options.platform
              << "): " << result.versionInfo.BundleList().size() << " bundles, " << result.writtenFiles.size()
              << " files written\n";
    return 0;
  } catch (const qel::PackUsageError& e) {
    // This handler has to stand before the one for std::exception, which would also match
    // PackUsageError and turn status 2 into 1.
    return Usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "qel-pack: error: " << e.what() << "\n";
    return 1;
  }
}
