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
//
// Only what the layout names inside the content folder is packed: a symbolic
// link inside a folder entry, or an entry that leads outside the folder, is
// refused, as are names that are not UTF-8 and bundle names that a
// case-insensitive file system could not tell apart. The whole output is
// written to staging folders first and moved into place only once every file
// of every output is on disk, bundles before the version files that list
// them; a failure leaves the outputs as they were.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "content/update/QelVersionInfo.h"

namespace qel {

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options themselves cannot be used (a bad platform, nothing to write, a
// content folder or layout file that is not there).
class PackUsageError : public PackError {
 public:
  using PackError::PackError;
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
  // What the run noticed but did not refuse: an empty folder entry, files in
  // an output's bundle folder that this run did not write (they ship with it).
  std::vector<std::string> warnings;
};

class QelPacker {
 public:
  // Throws PackUsageError for options that cannot be used, PackError for bad
  // input (the message says what and where) and for a file that cannot be
  // written.
  static QelPackResult Pack(const QelPackOptions& options);
};

}  // namespace qel
