/*
 * Turns a JSON layout and a content folder into the bundle files of one platform, for a packaged
 * folder, a server folder or both. Pack checks the layout, loads and checks the assets, builds the
 * bundles in memory and tries out the catalog, so that bad input is refused before an output
 * folder is touched. Each output is then filled in a staging folder beside its target and renamed
 * into place, bundles before version files. Bad input is reported as PackError, unusable options
 * as PackUsageError, and the staging folders are discarded on failure as on success.
 */
#include "apps/qel-pack/QelPacker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <sstream>

#include "content/bundles/QelBundleName.h"
#include "content/update/QelUpdateFiles.h"
#include "core/QelJson.h"
#include "core/QelSettings.h"
#include "core/QelUtils.h"
#include "platform/address/AddressCatalog.h"
#include "platform/engine/Assets.h"
#include "platform/engine/AtomicFile.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Template.h"
#include "platform/http/HttpClient.h"

namespace qel {

namespace fs = std::filesystem;
using engine::AssetType;

namespace {

std::string Q(std::string_view s) { return "\"" + std::string(s) + "\""; }

struct LayoutBundle {
  std::string name;
  // Files or folders relative to the content folder, as the layout spells them; ExpandEntry turns
  // them into files.
  std::vector<std::string> entries;
  std::vector<std::string> dependencies;
  // Its assets are listed in the content catalog, each at its asset path.
  bool inCatalog = false;
};

struct Layout {
  std::string game, version;
  // A missing date and an empty one end up alike: Pack writes an empty text for both.
  std::optional<std::string> assetDate;
  std::vector<LayoutBundle> bundles;
};

// One content file in memory. Pack moves the bytes out when it builds the bundle; the path and
// type stay behind for the catalog.
struct SourceAsset {
  std::string assetPath;
  std::string relFile;  // relative to the content folder, "/" separated
  AssetType type;
  std::vector<std::uint8_t> bytes;
};

// The second parameter is the name used in messages, so errors can show the relative path while
// the full one is opened.
std::vector<std::uint8_t> ReadBytes(const fs::path& file, const std::string& shown) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PackError("cannot read " + Q(shown));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read " + Q(shown));
  return bytes;
}

// The result refers into obj, which must outlive it.
const Json& Require(const Json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) throw PackError(where + ": the key " + Q(key) + " is missing");
  return *it;
}

std::string RequireText(const Json& v, const std::string& where) {
  if (!v.is_string()) throw PackError(where + ": expected a text");
  return v.get<std::string>();
}

std::vector<std::string> TextList(const Json& v, const std::string& where) {
  if (!v.is_array()) throw PackError(where + ": expected a list of texts");
  std::vector<std::string> out;
  // The index goes into the message: a number as the third entry of "assets" is reported at
  // "assets[2]".
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(RequireText(v[i], where + "[" + std::to_string(i) + "]"));
  return out;
}

// Checks the form and the single values only. How bundles relate is left to CheckBundles, and the
// entries to CheckEntry and ExpandEntry.
Layout ReadLayout(const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw PackUsageError("layout file " + Q(file) + " is not a file");
  const auto bytes = ReadBytes(file, file);
  Json j;
  try {
    j = JsonParse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& e) {
    throw PackError("layout " + Q(file) + " is not JSON: " + e.what());
  }
  const std::string where = "layout " + Q(file);
  if (!j.is_object()) throw PackError(where + ": expected a JSON object");
  // Unknown keys are refused, so a misspelled optional key such as "asset_dat" is reported instead
  // of being silently dropped.
  for (const auto& [key, v] : j.items())
    if (key != "game" && key != "version" && key != "asset_date" && key != "bundles")
      throw PackError(where + ": unknown key " + Q(key));
  Layout layout;
  layout.game = RequireText(Require(j, "game", where), where + ", game");
  // CheckValue answers with the reason for a refusal, empty when the value is fine. The name
  // becomes a folder below the server folder.
  if (auto why = QelSettings::CheckValue(SettingCheck::Name, layout.game); !why.empty())
    throw PackError(where + ", game " + Q(layout.game) + ": " + why);
  layout.version = RequireText(Require(j, "version", where), where + ", version");
  QelVersionInfo probe;
  probe.version = layout.version;
  // Two tests in turn: the form of the text, then its conversion to numbers. An exception from the
  // conversion ends in the same message as a bad form.
  bool versionOk = QelBundleName::IsValidVersionText(layout.version);
  if (versionOk) {
    try {
      probe.GetVersionDigitArray();
    } catch (const std::exception&) {
      versionOk = false;
    }
  }
  if (!versionOk)
    throw PackError(where + ", version " + Q(layout.version) + ": expected major.minor.patch in decimal digits");
  if (auto it = j.find("asset_date"); it != j.end()) layout.assetDate = RequireText(*it, where + ", asset_date");
  const Json& bundles = Require(j, "bundles", where);
  // An empty list passes; the manifest and index bundles are still made.
  if (!bundles.is_array()) throw PackError(where + ", bundles: expected a list");
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    const std::string at = where + ", bundles[" + std::to_string(i) + "]";
    const Json& b = bundles[i];
    if (!b.is_object()) throw PackError(at + ": expected a JSON object");
    for (const auto& [key, v] : b.items())
      if (key != "name" && key != "assets" && key != "dependencies" && key != "catalog")
        throw PackError(at + ": unknown key " + Q(key));
    LayoutBundle lb;
    lb.name = RequireText(Require(b, "name", at), at + ", name");
    lb.entries = TextList(Require(b, "assets", at), at + ", assets");
    if (auto it = b.find("dependencies"); it != b.end()) lb.dependencies = TextList(*it, at + ", dependencies");
    if (auto it = b.find("catalog"); it != b.end()) {
      if (!it->is_boolean()) throw PackError(at + ", catalog: expected true or false");
      lb.inCatalog = it->get<bool>();
    }
    layout.bundles.push_back(std::move(lb));
  }
  return layout;
}

// Declared ahead because CheckBundles needs it before its definition.
std::string Lower(std::string s);

// Checks the rules between bundles: names allowed, not reserved and unique, dependencies listed
// and free of cycles. The order matters: the search for cycles looks dependencies up with
// byName.at, which would throw std::out_of_range had the loop before it not proved that each one
// is listed.
void CheckBundles(const Layout& layout) {
  std::map<std::string, const LayoutBundle*> byName;
  // Bundle files share one folder, which a device or a build machine may keep
  // case-insensitively: names equal but for case would overwrite each other.
  std::map<std::string, std::string> byLowerName;
  // Pack adds files of its own under these names. Both platform names are refused whichever
  // platform is packed, so one layout serves both. The comparison ignores case, so "Index" is
  // refused too.
  const std::string reserved[] = {"index", "Android", "iOS", "version.json",
                                  std::string(address::AddressCatalog::kBundleName)};
  for (const auto& b : layout.bundles) {
    // The name is checked with the folder prefix in front, the same form in which the version file
    // lists it.
    if (!QelBundleName::IsValidBundleName(std::string(QelBundleName::Folder) + b.name))
      throw PackError("bundle name " + Q(b.name) + " is not allowed: use letters, digits, \".\", \"_\" or \"-\"");
    for (const auto& r : reserved)
      if (Lower(b.name) == Lower(r))
        throw PackError("bundle name " + Q(b.name) + " is reserved for the bundle set itself (" + Q(r) + ")");
    // Tested before the comparison without case, so that "ui" twice is reported as listed twice,
    // and "ui" with "UI" as differing only in case.
    if (!byName.emplace(b.name, &b).second) throw PackError("bundle " + Q(b.name) + " is listed twice");
    if (auto [it, fresh] = byLowerName.emplace(Lower(b.name), b.name); !fresh)
      throw PackError("bundles " + Q(it->second) + " and " + Q(b.name) +
                      " differ only in letter case: their files would be one on a case-insensitive file system");
  }
  for (const auto& b : layout.bundles)
    for (const auto& d : b.dependencies)
      if (!byName.count(d)) throw PackError("bundle " + Q(b.name) + " depends on " + Q(d) + ", which the layout does not list");
  // Depth-first search for a cycle, naming it when found.
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  // Marks a bundle 1 on entry and 2 once all its dependencies are done. Meeting a 1 means the walk
  // has come back to a bundle it is still inside.
  std::function<void(const LayoutBundle&)> visit = [&](const LayoutBundle& b) {
    state[b.name] = 1;
    path.push_back(b.name);
    for (const auto& d : b.dependencies) {
      // A name not seen yet is inserted here with 0, which counts as unvisited.
      if (state[d] == 1) {
        std::string cycle;
        // Starts at the repeated bundle, not at the start of the path: with a -> b -> c -> b the
        // path is a, b, c and the message names b -> c -> b.
        for (auto it = std::find(path.begin(), path.end(), d); it != path.end(); ++it) cycle += *it + " -> ";
        throw PackError("the bundle dependencies form a cycle: " + cycle + d);
      }
      if (state[d] == 0) visit(*byName.at(d));
    }
    path.pop_back();
    state[b.name] = 2;
  };
  // Each bundle gets its turn as a start, since some may not be reachable from the first.
  for (const auto& b : layout.bundles)
    if (state[b.name] == 0) visit(b);
}

// Judges the text alone, without the file system. A link that leads out of the content folder
// passes here and is caught by ExpandEntry.
void CheckEntry(const std::string& entry, const std::string& bundle) {
  const std::string at = "bundle " + Q(bundle) + ", asset entry " + Q(entry);
  // Must come first, since front() below needs at least one character.
  if (entry.empty()) throw PackError("bundle " + Q(bundle) + ": an asset entry is empty");
  if (entry.front() == '/' || entry.find('\\') != std::string::npos)
    throw PackError(at + ": must be a path relative to the content folder, with \"/\" between its parts");
  std::size_t start = 0;
  // Walks the parts between slashes. One trailing slash is allowed: "ui/" yields "ui", then start
  // is 3, the size, and the loop ends. In "ui//a" the second part is empty and is refused.
  while (start < entry.size()) {
    std::size_t end = entry.find('/', start);
    if (end == std::string::npos) end = entry.size();
    const std::string_view seg(entry.data() + start, end - start);
    if (seg.empty() || seg == "." || seg == "..")
      throw PackError(at + ": must stay inside the content folder (no empty, \".\" or \"..\" parts)");
    start = end + 1;
  }
}

std::string Lower(std::string s) {
  // Taken as unsigned char because tolower does not accept the negative values that bytes above
  // 127 can have as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  // The size test guards the subtraction, which would wrap around for a text shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Kind and asset path of a content file.
std::pair<AssetType, std::string> Classify(const std::string& rel) {
  // Lower-casing byte by byte keeps the length, so positions in one text hold in the other.
  // Endings match in any case while the asset path keeps its own spelling.
  const std::string lower = Lower(rel);
  constexpr std::string_view tpl = ".template.json";
  // Tested before the plain extension: "ui/Menu.template.json" is the template "ui/Menu", whereas
  // the code below would make it the text "ui/Menu.template".
  if (EndsWith(lower, tpl)) return {AssetType::Template, rel.substr(0, rel.size() - tpl.size())};
  const std::size_t slash = rel.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = rel.rfind('.');
  // A dot in a folder name or at the start of the file name begins no extension. For "v1.2/readme"
  // the name starts at 5 and the last dot is at 2, so the whole path is kept as Text.
  if (dot == std::string::npos || dot <= nameStart) return {AssetType::Text, rel};
  const std::string ext = lower.substr(dot);
  // Other extensions count as Text and are cut off as well, so "ui/a.png" and "ui/a.txt" share the
  // path "ui/a", which Pack refuses as a duplicate.
  const AssetType type = ext == ".wav" ? AssetType::AudioClip : ext == ".png" ? AssetType::Texture : AssetType::Text;
  return {type, rel.substr(0, dot)};
}

// Applied to what a folder walk finds, relative to that folder; an entry the layout names itself
// may start with a dot.
bool HiddenPart(const fs::path& rel) {
  for (const auto& part : rel)
    if (!part.empty() && part.string().front() == '.') return true;
  return false;
}

// Text counts as UTF-8 when decoding leaves it unchanged.
bool IsUtf8(const std::string& s) { return http::DecodeUtf8(s) == s; }

// Whether `path` (resolved) lies inside `root` (resolved).
bool Inside(const fs::path& root, const fs::path& path) {
  // Compares whole path parts, not characters, so "/data/content2" is not inside "/data/content".
  // The root itself counts as inside.
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

std::vector<std::string> ExpandEntry(const fs::path& contentDir, const std::string& entry, const std::string& bundle,
                                     std::vector<std::string>& warnings) {
  // Without this, the entry "ui/" would give its files names such as "ui//a.png", and asset paths
  // to match.
  std::string clean = entry;
  while (!clean.empty() && clean.back() == '/') clean.pop_back();
  const std::string at = Q(entry) + " (bundle " + Q(bundle) + ")";
  if (!IsUtf8(clean)) throw PackError("the entry " + at + " is not UTF-8 text");
  const fs::path full = contentDir / clean;
  std::error_code ec;
  // Follows links, so a link the layout names is judged by its target.
  const auto status = fs::status(full, ec);
  if (ec || !fs::exists(status))
    throw PackError("missing file: " + Q(entry) + " (bundle " + Q(bundle) + ") is not in the content folder");
  // A link the layout names itself is packed as what it points to, as long as
  // that stays inside the content folder.
  const fs::path resolved = fs::weakly_canonical(full, ec);
  const fs::path root = fs::weakly_canonical(contentDir, ec);
  if (ec || !Inside(root, resolved))
    throw PackError(at + " leads outside the content folder (to " + Q(resolved.string()) + ")");
  // Returns the name as listed, so a link gives its own name, not its target's, to the asset path.
  if (fs::is_regular_file(status)) return {clean};
  if (!fs::is_directory(status)) throw PackError(at + " is neither a file nor a folder");
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(full); it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: resolving links here would turn a link's path into its target's.
    const fs::path rel = it->path().lexically_relative(full);
    if (HiddenPart(rel)) {
      // Keeps the walk out of a hidden folder, whose contents would all be skipped anyway.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const std::string relText = clean + "/" + rel.generic_string();
    if (!IsUtf8(relText)) throw PackError("the name " + Q(relText) + " in " + at + " is not UTF-8 text");
    // Looks at the item itself, where a plain status would show a link as the file or folder it
    // points to.
    const auto own = it->symlink_status();
    if (fs::is_symlink(own))
      throw PackError("the symbolic link " + Q(relText) + " in " + at +
                      " is not packed: list what it points to as an entry of its own");
    // Subfolders add nothing themselves; the walk goes on into them.
    if (fs::is_regular_file(own))
      files.push_back(relText);
    else if (!fs::is_directory(own))
      throw PackError(Q(relText) + " in " + at + " is neither a file nor a folder");
  }
  if (files.empty()) warnings.push_back("the folder " + at + " holds no files to pack");
  // A directory walk has no fixed order. Sorting gives the same bundle contents in the same order
  // on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the engine's own reader over the content, so a broken file stops the packing here by name.
// The parsed results are dropped; only success and the error text count.
void CheckPayload(const SourceAsset& a) {
  std::string error;
  const std::span<const std::uint8_t> bytes(a.bytes);
  bool ok = true;
  switch (a.type) {
    case AssetType::Template: {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      ok = engine::Template::Parse(a.assetPath, text, error) != nullptr;
      break;
    }
    case AssetType::AudioClip: {
      engine::AudioClip::Format f;
      ok = engine::AudioClip::ReadFormat(bytes, f, error);
      break;
    }
    case AssetType::Texture: {
      int w = 0, h = 0;
      ok = engine::Texture::ReadSize(bytes, w, h, error);
      break;
    }
    // Text has no format to check.
    default: break;
  }
  if (!ok) throw PackError(Q(a.relFile) + " is not a usable " + engine::AssetTypeName(a.type) + ": " + error);
}

// The content catalog: every content bundle with its stored size, MD5 (empty
// until known) and dependencies; the assets of the bundles marked "catalog", each
// at its asset path. Throws PackError for what a catalog cannot carry.
address::AddressCatalog BuildCatalog(const Layout& layout, const std::vector<std::vector<SourceAsset>>& assets,
                                     const std::map<std::string, std::pair<std::int64_t, std::string>>& stored) {
  try {
    address::AddressCatalog catalog;
    std::vector<address::CatalogBundle> bundles;
    for (const auto& b : layout.bundles) {
      // Needs a stored entry for each bundle in the layout; at() throws for a missing one. The
      // manifest and index bundles are not part of the catalog.
      const auto& [size, md5] = stored.at(b.name);
      bundles.push_back({.name = b.name, .file = b.name, .size = size, .md5 = md5, .dependencies = b.dependencies});
    }
    catalog.AddBundles(std::move(bundles));
    for (std::size_t i = 0; i < layout.bundles.size(); ++i) {
      if (!layout.bundles[i].inCatalog) continue;
      // Relies on assets[i] belonging to layout.bundles[i]. Only path and type are read, so this
      // works after the bytes have been moved out.
      for (const auto& a : assets[i])
        catalog.AddAsset({.address = a.assetPath, .bundle = layout.bundles[i].name, .asset = a.assetPath,
                          .type = a.type, .labels = {}});
    }
    catalog.Serialize();  // refuses names that are not UTF-8
    return catalog;
  } catch (const address::CatalogError& e) {
    // Turned into the error type that the rest of the packer uses for bad input.
    throw PackError(std::string("the content catalog cannot be made: ") + e.what());
  }
}

void CreateDirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw PackError("cannot create the folder " + Q(dir.string()) + ": " + ec.message());
}

// One output folder of bundles, written beside itself first and moved into
// place by Commit.
struct StagedFolder {
  fs::path target;  // the folder the files end up in
  fs::path staging;
  std::vector<std::string> names;  // written into the staging folder, in order

  explicit StagedFolder(fs::path folder) : target(std::move(folder)) {
    // Placed in the same parent folder so that a rename can move files without copying. The target
    // "out/Bundles" is staged in "out/.Bundles.qel-pack-staging".
    staging = target.parent_path() / ("." + target.filename().string() + ".qel-pack-staging");
  }

  void Prepare() {
    std::error_code ec;
    // Does not follow links, so a link at the target is refused even when it points to a folder.
    const auto st = fs::symlink_status(target, ec);
    if (fs::exists(st) && !fs::is_directory(st))
      throw PackError("the output folder " + Q(target.string()) + " is not a folder");
    CreateDirs(target.parent_path());
    // What a killed run left at the staging name is its own, half-written.
    fs::remove_all(staging, ec);
    if (ec) throw PackError("cannot clear " + Q(staging.string()) + ": " + ec.message());
    CreateDirs(staging);
  }

  // Puts a file into the staging folder only. The place it will take in the target is checked
  // already now, so an obstacle is found before anything has moved.
  void Write(const std::string& name, std::span<const std::uint8_t> bytes) {
    const fs::path existing = target / name;
    std::error_code ec;
    const auto st = fs::symlink_status(existing, ec);
    if (fs::exists(st) && !fs::is_regular_file(st))
      throw PackError(Q(existing.string()) + " is in the way: it is not a file");
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!engine::ReplaceFileAtomically(staging / name, text, &error)) throw PackError(error);
    // Recorded only after a successful write; Strays compares against this list and Pack picks
    // from it what to move.
    names.push_back(name);
  }

  // Files in the target this run does not write.
  std::vector<std::string> Strays() const {
    std::vector<std::string> out;
    std::error_code ec;
    // On a first run the target does not exist yet, so there is nothing to report.
    if (!fs::is_directory(target, ec)) return out;
    for (const auto& e : fs::directory_iterator(target, ec)) {
      const std::string name = e.path().filename().string();
      // Compares names alone, so a subfolder in the target is reported too.
      if (std::find(names.begin(), names.end(), name) == names.end()) out.push_back((target / name).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Moves the named files into place, in the order given.
  void Move(const std::vector<std::string>& which) {
    // The target is first created here, so a run that fails while staging does not leave an empty
    // one behind.
    CreateDirs(target);
    for (const auto& name : which) {
      std::error_code ec;
      // Replaces an older file of the same name in one step: a reader sees the old content or the
      // new, not a mixture.
      fs::rename(staging / name, target / name, ec);
      if (ec)
        throw PackError("cannot move " + Q((staging / name).string()) + " into place: " + ec.message());
    }
    // The renames survive a power cut before anything that relies on them.
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }

  // Errors are ignored because this also runs while an exception is being handled, and a second
  // one would hide the first.
  void Discard() {
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
};

}  // namespace

QelPackResult QelPacker::Pack(const QelPackOptions& options) {
  // The spelling must match exactly, since the platform becomes both the name of the manifest
  // bundle and a folder on the server.
  if (options.platform != "Android" && options.platform != "iOS")
    throw PackUsageError("platform " + Q(options.platform) + " is not \"Android\" or \"iOS\"");
  if (options.packagedDir.empty() && options.serverDir.empty())
    throw PackUsageError("nothing to write: give a packaged folder, a server folder or both");
  const fs::path contentDir(options.contentDir);
  if (!fs::is_directory(contentDir))
    throw PackUsageError("content folder " + Q(options.contentDir) + " is not a folder");

  const Layout layout = ReadLayout(options.layoutFile);
  CheckBundles(layout);

  // Every asset, checked, before anything is written.
  std::vector<std::string> warnings;
  std::vector<std::vector<SourceAsset>> assets(layout.bundles.size());
  // Shared by all bundles, so an asset path is unique across the whole set and not just within its
  // bundle. The value is the source file, kept for the message.
  std::map<std::string, std::string> fileOfPath;
  for (std::size_t i = 0; i < layout.bundles.size(); ++i) {
    const auto& b = layout.bundles[i];
    for (const auto& entry : b.entries) {
      // Has to precede ExpandEntry, which appends the entry to the content folder: an absolute
      // path would replace that folder instead.
      CheckEntry(entry, b.name);
      for (const auto& rel : ExpandEntry(contentDir, entry, b.name, warnings)) {
        auto [type, path] = Classify(rel);
        if (path.empty()) throw PackError(Q(rel) + " gives an empty asset path");
        // The index separates path and bundle with a colon and ends each entry with a line break,
        // so neither may occur in a path.
        if (path.find(':') != std::string::npos)
          throw PackError("asset path " + Q(path) + " (from " + Q(rel) + ") holds a \":\", which the bundle index cannot carry");
        if (path.find_first_of("\r\n") != std::string::npos)
          throw PackError("asset path " + Q(path) + " (from " + Q(rel) + ") holds a line break");
        if (auto [it, fresh] = fileOfPath.emplace(path, rel); !fresh)
          throw PackError("duplicate asset path " + Q(path) + ": from " + Q(it->second) + " and " + Q(rel));
        SourceAsset a{path, rel, type, ReadBytes(contentDir / rel, rel)};
        CheckPayload(a);
        assets[i].push_back(std::move(a));
      }
    }
  }

  // The bundle files, in memory: platform manifest, index, then the content bundles.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  {
    engine::BundleManifest::Entries entries;
    // Lists the layout's bundles only; index and catalog do not appear in the manifest.
    for (const auto& b : layout.bundles) entries.emplace_back(b.name, b.dependencies);
    engine::BundleWriter w;
    w.Add("AssetBundleManifest", AssetType::Manifest, engine::BundleManifest::Serialize(entries));
    files.emplace_back(options.platform, w.Bytes());
  }
  {
    std::string index;
    // One line per asset, catalog flag or not: "ui/Menu" in the bundle "menus" gives
    // "ui/Menu:menus".
    for (std::size_t i = 0; i < layout.bundles.size(); ++i)
      for (const auto& a : assets[i]) index += a.assetPath + ":" + layout.bundles[i].name + "\n";
    engine::BundleWriter w;
    w.Add("index", AssetType::Text, index);
    files.emplace_back("index", w.Bytes());
  }
  for (std::size_t i = 0; i < layout.bundles.size(); ++i) {
    engine::BundleWriter w;
    // Empties the assets' bytes, which are not needed again; the catalog works from paths and
    // types.
    for (auto& a : assets[i]) w.Add(a.assetPath, a.type, std::move(a.bytes));
    files.emplace_back(layout.bundles[i].name, w.Bytes());
  }

  // Checked before anything is written; MD5s are filled in once the bundles are.
  const bool withCatalog = std::any_of(layout.bundles.begin(), layout.bundles.end(),
                                       [](const LayoutBundle& b) { return b.inCatalog; });
  std::map<std::string, std::pair<std::int64_t, std::string>> stored;
  // The sizes are final, since the bytes are complete. Only the MD5 is still open, and it is
  // filled in as each bundle is written.
  for (const auto& [name, bytes] : files) stored[name] = {static_cast<std::int64_t>(bytes.size()), ""};
  // A trial run whose result is dropped: it brings out a CatalogError while nothing has been
  // written.
  if (withCatalog) BuildCatalog(layout, assets, stored);

  QelPackResult result;
  result.game = layout.game;
  result.warnings = std::move(warnings);
  QelVersionInfo& info = result.versionInfo;
  info.version = layout.version;
  info.asset_date = layout.assetDate.value_or("");
  // Creates the empty list that addBundle appends to through the optional.
  info.bundles.emplace();

  // With server folder "srv", game "demo", Android and version 1.2.0, the bundles go to
  // "srv/demo/Android/1.2.0/Bundles" and the version file to "srv/demo/Android/version.json".
  const fs::path serverPlatformDir = fs::path(options.serverDir) / layout.game / options.platform;
  std::vector<StagedFolder> outputs;
  // The order counts: below, front() stands for the packaged output and back() for the server
  // output, each used only when its option is set.
  if (!options.packagedDir.empty()) outputs.emplace_back(fs::path(options.packagedDir) / "Bundles");
  if (!options.serverDir.empty()) outputs.emplace_back(serverPlatformDir / layout.version / "Bundles");
  // The server's version file sits above its version folder; it is staged in
  // that output's staging folder under a name no bundle can have.
  const std::string stagedServerVersion = "version.json~server";

  try {
    for (auto& o : outputs) o.Prepare();

    // Writes one bundle into every output and lists it in the version file.
    auto addBundle = [&](const std::string& name, const auto& bytes) {
      const std::span<const std::uint8_t> view(bytes);
      for (auto& o : outputs) o.Write(name, view);
      VersionBundleInfo entry;
      entry.bundle_name = std::string(QelBundleName::Folder) + name;
      entry.md5 = QelUpdateFiles::MD5OfBytes(std::string_view(reinterpret_cast<const char*>(view.data()), view.size()));
      entry.size = static_cast<std::int64_t>(bytes.size());
      // Copied out before the entry is moved into the list.
      std::string md5 = *entry.md5;
      info.bundles->push_back(std::move(entry));
      return md5;
    };
    // The order of files carries over into the version file: manifest, index, then the bundles as
    // laid out.
    for (const auto& [name, bytes] : files) stored[name].second = addBundle(name, bytes);

    // The catalog bundle goes beside the bundles it describes and into the
    // version file, so it is updated and checked like any other bundle.
    if (withCatalog) {
      const std::string name(address::AddressCatalog::kBundleName);
      // Has to wait for the loop above, since it carries the MD5s gathered there. It cannot
      // describe itself, so its own size and MD5 stand only in the version file.
      addBundle(name, BuildCatalog(layout, assets, stored).ToBundleBytes());
    }

    // Made once the last bundle is listed, so both outputs get the same complete text.
    const std::string versionText = info.ToJson();
    const std::span<const std::uint8_t> versionBytes(reinterpret_cast<const std::uint8_t*>(versionText.data()),
                                                     versionText.size());
    if (!options.packagedDir.empty()) outputs.front().Write("version.json", versionBytes);
    if (!options.serverDir.empty()) {
      const fs::path serverVersion = serverPlatformDir / "version.json";
      std::error_code ec;
      const auto st = fs::symlink_status(serverVersion, ec);
      if (fs::exists(st) && !fs::is_regular_file(st))
        throw PackError(Q(serverVersion.string()) + " is in the way: it is not a file");
      std::string error;
      // Bypasses Write, so the name does not enter the output's list and is not moved into the
      // Bundles folder with the rest.
      if (!engine::ReplaceFileAtomically(outputs.back().staging / stagedServerVersion,
                                         std::string_view(versionText), &error))
        throw PackError(error);
    }

    for (const auto& o : outputs)
      for (const auto& stray : o.Strays())
        result.warnings.push_back("the output folder holds " + Q(stray) +
                                  ", which this run did not write; it ships with the folder unless removed");

    // Everything is on disk: bundles first, in every output, then the version files.
    for (auto& o : outputs) {
      std::vector<std::string> bundles(o.names.begin(), o.names.end());
      // Held back from this round: a version file should not appear before the bundles it lists
      // are in place in every output.
      std::erase(bundles, std::string("version.json"));
      o.Move(bundles);
    }
    if (!options.packagedDir.empty()) outputs.front().Move({"version.json"});
    if (!options.serverDir.empty()) {
      std::error_code ec;
      // Goes two levels up from the Bundles folder. The platform folder exists by now, because
      // creating the target made its parents too.
      fs::rename(outputs.back().staging / stagedServerVersion, serverPlatformDir / "version.json", ec);
      if (ec) throw PackError("cannot move the version file into " + Q(serverPlatformDir.string()) + ": " + ec.message());
      const int fd = ::open(serverPlatformDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
  } catch (...) {
    // Clears the staging folders of every output and passes the error on unchanged.
    for (auto& o : outputs) o.Discard();
    throw;
  }
  // The files have been moved out by now, so this removes the emptied staging folders.
  for (auto& o : outputs) o.Discard();

  // The files written, in the order the set is listed: each bundle in every output, then the version files.
  for (const auto& b : *info.bundles) {
    // Takes off the folder prefix that addBundle put in front, which leaves the plain file name.
    const std::string name = b.bundle_name->substr(std::string(QelBundleName::Folder).size());
    for (const auto& o : outputs) result.writtenFiles.push_back((o.target / name).string());
  }
  if (!options.packagedDir.empty()) result.writtenFiles.push_back((outputs.front().target / "version.json").string());
  if (!options.serverDir.empty()) result.writtenFiles.push_back((serverPlatformDir / "version.json").string());
  return result;
}

}  // namespace qel
