// The content packer behind qel-pack: a content folder and a layout file become
// a game's bundle set (content bundles, platform manifest, "index", version.json)
// in the packaged and/or content-server layout. Bad input is refused with a
// PackError before anything is written; the same input gives the same bytes.
//
// Layout file (JSON):
//   {"game": "sample", "version": "1.0.0", "asset_date": "2024-05-01",
//    "bundles": [{"name": "lua", "assets": ["LuaScripts/"]},
//                {"name": "ui", "assets": ["UI/Panel.template.json"], "dependencies": ["lua"]}]}
// Each asset entry is a file or a folder (every file below it, dot-files left
// out, in byte order of their paths) relative to the content folder. A file's
// asset path is its relative path without its extension; the extension picks
// the kind: ".template.json" a template, ".wav" an audio clip, ".png" an image,
// anything else a text asset. A bundle with "catalog": true has its assets
// listed in the content catalog, each at its asset path; when any bundle is
// marked so, the catalog bundle "catalog" is written beside the others (last,
// and into version.json like them).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "content/QelVersionInfo.h"

namespace qel {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct QelPackOptions {
  std::string contentDir;
  std::string layoutFile;
  std::string platform = "Android";  // "Android" or "iOS"
  // "{packagedDir}/Bundles/..." when set.
  std::string packagedDir;
  // "{serverDir}/{game}/{platform}/version.json" and
  // "{serverDir}/{game}/{platform}/{version}/Bundles/..." when set.
  std::string serverDir;
};

struct QelPackResult {
  std::string game;
  QelVersionInfo versionInfo;
  std::vector<std::string> writtenFiles;
};

class QelPacker {
 public:
  // Throws PackError for bad input (the message says what and where) and for
  // a file that cannot be written.
  static QelPackResult Pack(const QelPackOptions& options);
};

}  // namespace qel
