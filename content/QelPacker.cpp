/*
 * Turns a layout and a content folder into one platform's bundle files, holding everything in
 * memory until the input checks are done. Pack reads the layout, checks the bundle graph, expands
 * the asset entries to files, then classifies, loads and checks each file. layout.bundles and
 * assets run in parallel, joined by index, so neither may be reordered alone. The finished bundles
 * are written in list order; their MD5s feed the content catalog, and version.json comes last
 * because it lists what was written.
 */
#include "content/QelPacker.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "content/QelBundleName.h"
#include "core/QelJson.h"
#include "core/QelSettings.h"
#include "core/QelUtils.h"
#include "platform/address/AddressCatalog.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Bundle.h"
#include "platform/engine/Template.h"

namespace qel {

namespace fs = std::filesystem;
using engine::AssetType;

namespace {

std::string Q(std::string_view s) { return "\"" + std::string(s) + "\""; }

struct LayoutBundle {
  std::string name;
  std::vector<std::string> entries;
  // Names of other bundles in the same layout. They may point forward, because CheckBundles
  // collects the names before it looks any of these up.
  std::vector<std::string> dependencies;
  // Its assets are listed in the content catalog, each at its asset path.
  bool inCatalog = false;
};

struct Layout {
  std::string game, version;
  std::optional<std::string> assetDate;
  std::vector<LayoutBundle> bundles;
};

// One loaded content file. Pack hands bytes over when it builds the bundles, so code after that
// point may use just assetPath and type, which is what BuildCatalog does.
struct SourceAsset {
  std::string assetPath;
  std::string relFile;  // relative to the content folder, "/" separated
  AssetType type;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> ReadBytes(const fs::path& file, const std::string& shown) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw PackError("cannot read " + Q(shown));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read " + Q(shown));
  return bytes;
}

// The result refers into obj, so obj must outlive it. Callers check that obj is a JSON object
// first.
const Json& Require(const Json& obj, const char* key, const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end()) throw PackError(where + ": the key " + Q(key) + " is missing");
  return *it;
}

std::string RequireText(const Json& v, const std::string& where) {
  if (!v.is_string()) throw PackError(where + ": expected a text");
  return v.get<std::string>();
}

// The index goes into the label, so a number as third asset of the first bundle is reported as:
// layout "l.json", bundles[0], assets[2]: expected a text.
std::vector<std::string> TextList(const Json& v, const std::string& where) {
  if (!v.is_array()) throw PackError(where + ": expected a list of texts");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(RequireText(v[i], where + "[" + std::to_string(i) + "]"));
  return out;
}

Layout ReadLayout(const std::string& file) {
  const auto bytes = ReadBytes(file, file);
  Json j;
  try {
    j = JsonParse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& e) {
    throw PackError("layout " + Q(file) + " is not JSON: " + e.what());
  }
  const std::string where = "layout " + Q(file);
  if (!j.is_object()) throw PackError(where + ": expected a JSON object");
  // Unknown keys are refused so that a misspelled optional key, such as "asset_dat", stops the run
  // instead of being silently ignored.
  for (const auto& [key, v] : j.items())
    if (key != "game" && key != "version" && key != "asset_date" && key != "bundles")
      throw PackError(where + ": unknown key " + Q(key));
  Layout layout;
  layout.game = RequireText(Require(j, "game", where), where + ", game");
  // CheckValue answers with the reason for a refusal, empty when the value is fine. The game name
  // later becomes a folder name below the server folder.
  if (auto why = QelSettings::CheckValue(SettingCheck::Name, layout.game); !why.empty())
    throw PackError(where + ", game " + Q(layout.game) + ": " + why);
  layout.version = RequireText(Require(j, "version", where), where + ", version");
  QelVersionInfo probe;
  probe.version = layout.version;
  // The version must pass two tests: the text check, then the conversion to digits, which reports
  // failure by throwing. The conversion is tried only on text that passed the first test, and its
  // exception becomes the same message.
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
      // The text "true" is refused too; only a JSON boolean counts.
      if (!it->is_boolean()) throw PackError(at + ", catalog: expected true or false");
      lb.inCatalog = it->get<bool>();
    }
    layout.bundles.push_back(std::move(lb));
  }
  return layout;
}

// Works in three passes that build on each other: names are checked and collected, then
// dependencies are looked up among them, then cycles are searched. byName points into
// layout.bundles, which must not change meanwhile.
void CheckBundles(const Layout& layout) {
  std::map<std::string, const LayoutBundle*> byName;
  for (const auto& b : layout.bundles) {
    if (!QelBundleName::IsValidBundleName(std::string(QelBundleName::Folder) + b.name))
      throw PackError("bundle name " + Q(b.name) + " is not allowed: use letters, digits, \".\", \"_\" or \"-\"");
    // These names belong to files Pack itself writes into the same Bundles folder, so a content
    // bundle using one would collide with it. Both platform names are refused whichever platform
    // is being packed.
    if (b.name == "index" || b.name == "Android" || b.name == "iOS" || b.name == "version.json" ||
        b.name == address::AddressCatalog::kBundleName)
      throw PackError("bundle name " + Q(b.name) + " is reserved for the bundle set itself");
    if (!byName.emplace(b.name, &b).second) throw PackError("bundle " + Q(b.name) + " is listed twice");
  }
  for (const auto& b : layout.bundles)
    for (const auto& d : b.dependencies)
      if (!byName.count(d)) throw PackError("bundle " + Q(b.name) + " depends on " + Q(d) + ", which the layout does not list");
  // Depth-first search for a cycle, naming it when found.
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const LayoutBundle&)> visit = [&](const LayoutBundle& b) {
    state[b.name] = 1;
    path.push_back(b.name);
    for (const auto& d : b.dependencies) {
      // Meeting a bundle that is still on the path closes a cycle. With a -> b -> c -> b the path
      // is a, b, c and d is b, so the message starts at b and reads "b -> c -> b"; a bundle
      // depending on itself gives "a -> a".
      if (state[d] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), d); it != path.end(); ++it) cycle += *it + " -> ";
        throw PackError("the bundle dependencies form a cycle: " + cycle + d);
      }
      // at() cannot fail here, since the pass above has already refused unknown dependencies.
      if (state[d] == 0) visit(*byName.at(d));
    }
    path.pop_back();
    // Marking the bundle done keeps a dependency shared by two bundles from being taken for a
    // cycle, and from being walked again.
    state[b.name] = 2;
  };
  for (const auto& b : layout.bundles)
    if (state[b.name] == 0) visit(b);
}

// Looks at the text alone, without touching the disk, so it must run before ExpandEntry joins the
// entry to the content folder.
void CheckEntry(const std::string& entry, const std::string& bundle) {
  const std::string at = "bundle " + Q(bundle) + ", asset entry " + Q(entry);
  if (entry.empty()) throw PackError("bundle " + Q(bundle) + ": an asset entry is empty");
  if (entry.front() == '/' || entry.find('\\') != std::string::npos)
    throw PackError(at + ": must be a path relative to the content folder, with \"/\" between its parts");
  std::size_t start = 0;
  while (start < entry.size()) {
    std::size_t end = entry.find('/', start);
    if (end == std::string::npos) end = entry.size();
    const std::string_view seg(entry.data() + start, end - start);
    if (seg.empty() || seg == "." || seg == "..")
      throw PackError(at + ": must stay inside the content folder (no empty, \".\" or \"..\" parts)");
    // One trailing "/" passes: for "LuaScripts/" the slash is at 10, start becomes 11, the size,
    // and the loop ends. In "a//b" the second part starts at 2 and also ends at 2, so it is empty
    // and refused.
    start = end + 1;
  }
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Kind and asset path of a content file.
std::pair<AssetType, std::string> Classify(const std::string& rel) {
  const std::string lower = Lower(rel);
  constexpr std::string_view tpl = ".template.json";
  // Must come before the general rule, which would cut only ".json" and make
  // "UI/Panel.template.json" a text asset called "UI/Panel.template". Here it becomes the template
  // "UI/Panel". Lower keeps the length, so sizes taken from one string fit the other.
  if (EndsWith(lower, tpl)) return {AssetType::Template, rel.substr(0, rel.size() - tpl.size())};
  const std::size_t slash = rel.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = rel.rfind('.');
  // A dot counts as an extension only inside the file name and not at its start. In "a.b/readme"
  // the dot is at 1 and the name starts at 4, so the whole path is kept as a text asset.
  if (dot == std::string::npos || dot <= nameStart) return {AssetType::Text, rel};
  // The extension is compared in lower case while the path keeps its own case: "Sfx/Beep.WAV" is
  // an audio clip at "Sfx/Beep".
  const std::string ext = lower.substr(dot);
  const AssetType type = ext == ".wav" ? AssetType::AudioClip : ext == ".png" ? AssetType::Texture : AssetType::Text;
  return {type, rel.substr(0, dot)};
}

// Expects a path relative to the listed folder, so a dot-folder that the layout names itself is
// still packed.
bool HiddenPart(const fs::path& rel) {
  for (const auto& part : rel)
    if (!part.empty() && part.string().front() == '.') return true;
  return false;
}

std::vector<std::string> ExpandEntry(const fs::path& contentDir, const std::string& entry, const std::string& bundle) {
  // Without its trailing slash "LuaScripts/" gives the same paths as "LuaScripts", for example
  // "LuaScripts/Main.lua". CheckEntry has run, so something is left after stripping.
  std::string clean = entry;
  while (!clean.empty() && clean.back() == '/') clean.pop_back();
  const fs::path full = contentDir / clean;
  std::error_code ec;
  const auto status = fs::status(full, ec);
  if (ec || !fs::exists(status))
    throw PackError("missing file: " + Q(entry) + " (bundle " + Q(bundle) + ") is not in the content folder");
  if (fs::is_regular_file(status)) return {clean};
  if (!fs::is_directory(status)) throw PackError(Q(entry) + " (bundle " + Q(bundle) + ") is neither a file nor a folder");
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(full); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), full);
    if (HiddenPart(rel)) {
      // Skipping the folder entry alone would still walk its contents; this stops the iterator
      // from going down into it.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(clean + "/" + rel.generic_string());
  }
  // Directory iteration has no specified order. Sorting makes the order of assets, and with it the
  // bundle bytes, independent of the file system. A folder without files yields an empty list, not
  // an error.
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the engine's own readers over the bytes and keeps just their verdict; the parsed template,
// format and size are dropped. Text assets have no check and pass with any content.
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
      // stored must already hold an entry for each layout bundle; Pack fills it before either
      // call.
      const auto& [size, md5] = stored.at(b.name);
      bundles.push_back({.name = b.name, .file = b.name, .size = size, .md5 = md5, .dependencies = b.dependencies});
    }
    catalog.AddBundles(std::move(bundles));
    for (std::size_t i = 0; i < layout.bundles.size(); ++i) {
      // A bundle that is not marked still appears in the bundle list above, with its dependencies;
      // just its assets are left out.
      if (!layout.bundles[i].inCatalog) continue;
      for (const auto& a : assets[i])
        catalog.AddAsset({.address = a.assetPath, .bundle = layout.bundles[i].name, .asset = a.assetPath,
                          .type = a.type, .labels = {}});
    }
    catalog.Serialize();  // refuses names that are not UTF-8
    return catalog;
  } catch (const address::CatalogError& e) {
    throw PackError(std::string("the content catalog cannot be made: ") + e.what());
  }
}

void CreateDirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw PackError("cannot create the folder " + Q(dir.string()) + ": " + ec.message());
}

// Appends the path only after the write has succeeded, so written lists finished files in the
// order they were made.
void Write(const fs::path& file, std::span<const std::uint8_t> bytes, std::vector<std::string>& written) {
  try {
    engine::BundleWriter::WriteFileAtomically(file.string(), bytes);
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
  written.push_back(file.string());
}

}  // namespace

QelPackResult QelPacker::Pack(const QelPackOptions& options) {
  // The platform text is used as the file name of the manifest bundle and as a folder name on the
  // server side.
  if (options.platform != "Android" && options.platform != "iOS")
    throw PackError("platform " + Q(options.platform) + " is not \"Android\" or \"iOS\"");
  // The code below relies on at least one output folder: bundleDirs.front() is read for each
  // bundle.
  if (options.packagedDir.empty() && options.serverDir.empty())
    throw PackError("nothing to write: give a packaged folder, a server folder or both");
  const fs::path contentDir(options.contentDir);
  if (!fs::is_directory(contentDir)) throw PackError("content folder " + Q(options.contentDir) + " is not a folder");

  const Layout layout = ReadLayout(options.layoutFile);
  CheckBundles(layout);

  // Every asset, checked, before anything is written.
  std::vector<std::vector<SourceAsset>> assets(layout.bundles.size());
  // Shared by all bundles, because the index maps one asset path to one bundle. "UI/a.png" and
  // "UI/a.wav" both give "UI/a" and clash, as does one file reached through two entries.
  std::map<std::string, std::string> fileOfPath;
  for (std::size_t i = 0; i < layout.bundles.size(); ++i) {
    const auto& b = layout.bundles[i];
    for (const auto& entry : b.entries) {
      CheckEntry(entry, b.name);
      for (const auto& rel : ExpandEntry(contentDir, entry, b.name)) {
        auto [type, path] = Classify(rel);
        // Happens for a file named just ".template.json" at the top of the content folder, where
        // cutting the suffix leaves nothing.
        if (path.empty()) throw PackError(Q(rel) + " gives an empty asset path");
        // An index line is the path, a ":" and the bundle name, ended by a line feed, so neither
        // separator may occur in a path.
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
    // Listed in layout order, and bundles without dependencies are included with an empty list.
    for (const auto& b : layout.bundles) entries.emplace_back(b.name, b.dependencies);
    engine::BundleWriter w;
    w.Add("AssetBundleManifest", AssetType::Manifest, engine::BundleManifest::Serialize(entries));
    files.emplace_back(options.platform, w.Bytes());
  }
  {
    std::string index;
    // Gives lines such as "UI/Panel:ui". A bundle without assets adds no line.
    for (std::size_t i = 0; i < layout.bundles.size(); ++i)
      for (const auto& a : assets[i]) index += a.assetPath + ":" + layout.bundles[i].name + "\n";
    engine::BundleWriter w;
    w.Add("index", AssetType::Text, index);
    files.emplace_back("index", w.Bytes());
  }
  for (std::size_t i = 0; i < layout.bundles.size(); ++i) {
    engine::BundleWriter w;
    // The bytes are given up here to avoid holding each asset twice; nothing below reads them
    // again.
    for (auto& a : assets[i]) w.Add(a.assetPath, a.type, std::move(a.bytes));
    files.emplace_back(layout.bundles[i].name, w.Bytes());
  }

  // Checked before anything is written; MD5s are filled in once the bundles are.
  const bool withCatalog = std::any_of(layout.bundles.begin(), layout.bundles.end(),
                                       [](const LayoutBundle& b) { return b.inCatalog; });
  std::map<std::string, std::pair<std::int64_t, std::string>> stored;
  // Sizes are final at this point while the MD5s stay empty. The manifest and index get entries as
  // well, which BuildCatalog does not look up.
  for (const auto& [name, bytes] : files) stored[name] = {static_cast<std::int64_t>(bytes.size()), ""};
  // A trial run whose result is dropped: it is here to throw on bad names before the first folder
  // is created.
  if (withCatalog) BuildCatalog(layout, assets, stored);

  QelPackResult result;
  result.game = layout.game;
  QelVersionInfo& info = result.versionInfo;
  info.version = layout.version;
  info.asset_date = layout.assetDate.value_or("");
  // Turns the optional into an empty list, which addBundle needs before it can append through it.
  info.bundles.emplace();

  std::vector<fs::path> bundleDirs;
  if (!options.packagedDir.empty()) bundleDirs.push_back(fs::path(options.packagedDir) / "Bundles");
  // With no server folder this is a meaningless relative path, so each use is guarded by the
  // serverDir test.
  const fs::path serverPlatformDir = fs::path(options.serverDir) / layout.game / options.platform;
  if (!options.serverDir.empty()) bundleDirs.push_back(serverPlatformDir / layout.version / "Bundles");
  for (const auto& d : bundleDirs) CreateDirs(d);

  // Writes one bundle into every output folder and lists it in the version file.
  auto addBundle = [&](const std::string& name, const auto& bytes) {
    for (const auto& d : bundleDirs) Write(d / name, bytes, result.writtenFiles);
    VersionBundleInfo entry;
    entry.bundle_name = std::string(QelBundleName::Folder) + name;
    try {
      // Hashes the file as stored in the first output folder. The other folder receives the same
      // bytes, so one entry serves both.
      entry.md5 = QelUtils::GetMD5HashFromFile((bundleDirs.front() / name).string());
    } catch (const std::exception& e) {
      throw PackError(e.what());
    }
    entry.size = static_cast<std::int64_t>(bytes.size());
    // Copied out before entry is moved into the list, as the caller needs it for the catalog.
    std::string md5 = entry.md5.value_or("");
    info.bundles->push_back(std::move(entry));
    return md5;
  };
  // Must finish before the catalog is built again below, since it supplies the MD5s. It also sets
  // the order in version.json: manifest, index, content bundles.
  for (const auto& [name, bytes] : files) stored[name].second = addBundle(name, bytes);

  // The catalog bundle goes beside the bundles it describes and into the
  // version file, so it is updated and checked like any other bundle.
  if (withCatalog) {
    const std::string name(address::AddressCatalog::kBundleName);
    // The returned MD5 is not kept, because the catalog does not describe itself; its hash is
    // recorded in version.json alone.
    addBundle(name, BuildCatalog(layout, assets, stored).ToBundleBytes());
  }

  // Taken after the last addBundle call; a bundle added later would be missing from the text.
  const std::string versionText = info.ToJson();
  const std::span<const std::uint8_t> versionBytes(reinterpret_cast<const std::uint8_t*>(versionText.data()),
                                                   versionText.size());
  // Written after the bundles, so a run that fails earlier does not leave a new version.json
  // naming bundles that were never written.
  if (!options.packagedDir.empty()) Write(fs::path(options.packagedDir) / "Bundles" / "version.json", versionBytes, result.writtenFiles);
  if (!options.serverDir.empty()) Write(serverPlatformDir / "version.json", versionBytes, result.writtenFiles);
  return result;
}

}  // namespace qel
