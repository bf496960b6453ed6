/*
 * Finds content by address in the open catalog and has the bundle source load it, opening the
 * installed folder first when a load finds no catalog open. The asynchronous calls post their work
 * to the main thread and report through a task or a shared state, so their outcome comes after the
 * call has returned. Catalog and source are replaced together, and replaced sources are kept until
 * Reset. Downloads copy what they need from both at the call and then run step by step on their
 * own.
 */
#include "platform/address/AddressFacility.h"

#include <filesystem>

#include "platform/engine/Device.h"
#include "platform/engine/Log.h"

namespace qel::address {

AddressFacility& AddressFacility::Instance() {
  static AddressFacility facility;
  return facility;
}

// The source is checked before anything changes, so a null one leaves the open catalog in use.
// Replacing the catalog invalidates every entry pointer taken from the old one, which is why
// longer work here copies its entries.
void AddressFacility::Open(AddressCatalog catalog, std::shared_ptr<BundleSource> source) {
  if (!source) throw std::invalid_argument("AddressFacility::Open needs a bundle source");
  if (_source) _retired.push_back(std::move(_source));
  _catalog.emplace(std::move(catalog));
  _source = std::move(source);
}

// The catalog is read before Open is called, so a failed read changes nothing.
void AddressFacility::OpenFolder(const std::string& folder) {
  auto catalog =
      AddressCatalog::ReadBundleFile((std::filesystem::path(folder) / AddressCatalog::kBundleName).string());
  Open(std::move(catalog), std::make_shared<BundleFolderSource>(folder));
}

std::string AddressFacility::InstalledFolder() {
  return (std::filesystem::path(engine::Device::PersistentDataPath()) / "Bundles").string();
}

// Unlike Open, this also lets go of the retired sources. A download already started goes on, as it
// holds its own reference to the remote store.
void AddressFacility::Reset() {
  _catalog.reset();
  _source.reset();
  _retired.clear();
  _remote.reset();
}

// The address serves only the message. A failed opening is not remembered, so the next load tries
// the folder again. Only CatalogError is turned into AddressError; other exceptions pass through.
void AddressFacility::EnsureOpen(std::string_view address) {
  if (_catalog) return;
  try {
    OpenFolder(InstalledFolder());
  } catch (const CatalogError& e) {
    throw AddressError("no content catalog is open (loading \"" + std::string(address) + "\"): " + e.what());
  }
}

// Takes the first entry in catalog order whose listed type fits. If that one fails to load, the
// exception goes to the caller and later entries at the address are not tried.
engine::Ref<engine::Asset> AddressFacility::LoadNow(std::string_view address,
                                                    std::optional<engine::AssetType> type) {
  EnsureOpen(address);
  for (const CatalogAsset* entry : _catalog->AssetsAt(address)) {
    if (type && entry->type != *type) continue;
    // A catalog that reads back names only bundles it lists.
    const CatalogBundle& bundle = *_catalog->FindBundle(entry->bundle);
    auto asset = _source->LoadAsset(bundle, entry->asset);
    // The entry was chosen by the type the catalog lists, so the loaded asset must really have it
    // before a caller converts it to that type.
    if (asset->Type() != entry->type) {
      throw AddressError("asset \"" + entry->asset + "\" of bundle \"" + bundle.name + "\" is a " +
                         engine::AssetTypeName(asset->Type()) + ", not the " + engine::AssetTypeName(entry->type) +
                         " the catalog lists at \"" + entry->address + "\"");
    }
    return asset;
  }
  return {};
}

}  // namespace qel::address

namespace qel::address {

namespace {

// Works only on what it is given, never on the open catalog, so LoadAllNow can go on with its
// copies after a callback has opened another one.
engine::Ref<engine::Asset> LoadEntry(BundleSource& source, const CatalogAsset& entry, const CatalogBundle& bundle) {
  auto asset = source.LoadAsset(bundle, entry.asset);
  if (asset->Type() != entry.type) {
    throw AddressError("asset \"" + entry.asset + "\" of bundle \"" + bundle.name + "\" is a " +
                       engine::AssetTypeName(asset->Type()) + ", not the " + engine::AssetTypeName(entry.type) +
                       " the catalog lists at \"" + entry.address + "\"");
  }
  return asset;
}

}  // namespace

// Looks everything up first, then loads entry by entry. With three entries of which the second
// fails, each receives an asset, null and an asset, and the second entry's exception is returned.
std::exception_ptr AddressFacility::LoadAllNow(std::string_view address, std::optional<engine::AssetType> type,
                                              const std::function<void(engine::Ref<engine::Asset>)>& each) {
  const std::string where(address);
  // Copies of the entries and the source: a callback may open another catalog.
  std::vector<std::pair<CatalogAsset, CatalogBundle>> entries;
  std::shared_ptr<BundleSource> source;
  try {
    EnsureOpen(address);
    for (const CatalogAsset* entry : _catalog->AssetsAt(address)) {
      if (!type || entry->type == *type) entries.emplace_back(*entry, *_catalog->FindBundle(entry->bundle));
    }
    source = _source;
  } catch (const std::exception& e) {
    engine::Log::Error("load of every asset at \"" + where + "\" failed: " + e.what());
    // This call runs inside the handler, so the lookup's exception is still the current one when
    // it is returned below.
    if (each) each({});
    return std::current_exception();
  }
  if (entries.empty()) {
    // The caller waits for an answer; nothing there is one.
    engine::Log::Warning("load of every asset at \"" + where + "\": nothing there");
    if (each) each({});
    return nullptr;
  }
  std::exception_ptr first;
  for (const auto& [entry, bundle] : entries) {
    // Declared inside the loop so that it starts out null for every entry; a load that throws
    // leaves it null, and that null is what the callback gets.
    engine::Ref<engine::Asset> asset;
    try {
      asset = LoadEntry(*source, entry, bundle);
    } catch (const std::exception& e) {
      engine::Log::Error("load of every asset at \"" + where + "\" failed for asset \"" + entry.asset +
                         "\" of bundle \"" + bundle.name + "\": " + e.what());
      if (!first) first = std::current_exception();
    }
    if (each) each(std::move(asset));
  }
  return first;
}

namespace detail {

void RunLoadAll(LoadAllOperation::State& state, const std::string& address, std::optional<engine::AssetType> type,
                const std::function<void(engine::Ref<engine::Asset>)>& each) {
  // The wrapper catches everything, which keeps LoadAllNow's rule that its callback must not
  // throw. A throwing callback therefore does not make the operation fail.
  state.error = AddressFacility::Instance().LoadAllNow(address, type, [&](engine::Ref<engine::Asset> asset) {
    // A failing callback is the caller's fault, not the load's: logged, and
    // the other assets are still handed over.
    try {
      each(std::move(asset));
    } catch (...) {
      engine::Log::CurrentException("callback of the load of every asset at \"" + address + "\"");
    }
  });
  // Set only after the last callback, so an operation asked from inside a callback still reports
  // None.
  state.done = true;
}

}  // namespace detail

// The catalog is opened in the posted work, not at the call. Whatever is thrown there ends up in
// the task rather than in the main thread's loop.
engine::Task<void> AddressFacility::InitializeAsync() {
  engine::TaskCompletionSource<void> tcs;
  engine::Engine::Instance().PostToMainThread([tcs] {
    try {
      Instance().EnsureOpen("");
      tcs.TrySetResult();
    } catch (...) {
      tcs.TrySetException(std::current_exception());
    }
  });
  return tcs.GetTask();
}

std::vector<ResourceLocator> AddressFacility::ResourceLocators() const {
  if (!_catalog) return {};
  return {ResourceLocator{_catalog->LocatorId(), _catalog->Keys()}};
}

void AddressFacility::SetRemote(std::shared_ptr<RemoteBundleStore> remote) { _remote = std::move(remote); }

// Needs an open catalog, which the caller checks. For a key needing bundles of 100, 250 and 40
// bytes with the 250 present, the result is 140; a bundle shared by several assets counts once.
std::int64_t AddressFacility::MissingBytes(std::string_view key) const {
  std::int64_t bytes = 0;
  for (const CatalogBundle* bundle : _catalog->BundlesOfKey(key)) {
    if (!_source->HasBundle(*bundle)) bytes += bundle->size;
  }
  return bytes;
}

engine::Task<std::int64_t> AddressFacility::GetDownloadSizeAsync(std::string_view key) {
  engine::TaskCompletionSource<std::int64_t> tcs;
  // The key is copied because the view may be gone when the work runs. The catalog is the one open
  // at that time, and unlike a load this does not open the installed folder.
  engine::Engine::Instance().PostToMainThread([tcs, key = std::string(key)] {
    try {
      AddressFacility& f = Instance();
      if (!f._catalog) throw AddressError("no content catalog is open (download size of \"" + key + "\")");
      tcs.TrySetResult(f.MissingBytes(key));
    } catch (...) {
      tcs.TrySetException(std::current_exception());
    }
  });
  return tcs.GetTask();
}

namespace {

// The posted closure holds the state, which keeps the download alive after every operation is
// dropped. When Step returns false nothing is posted again, and that reference goes too.
void StepDownload(const std::shared_ptr<detail::DownloadState>& state) {
  // Re-posted each frame while there is work: posted work queued during the
  // service phase runs in the next frame.
  if (state->Step()) engine::Engine::Instance().PostToMainThread([state] { StepDownload(state); });
}

}  // namespace

// The missing bundles, the remote store and the folder are fixed at the call, so a later Open or
// SetRemote does not redirect a running download.
DownloadOperation AddressFacility::DownloadDependenciesAsync(std::string_view key) {
  auto state = std::make_shared<detail::DownloadState>();
  state->key = std::string(key);
  state->remote = _remote;
  std::string problem;
  if (!_catalog) {
    problem = "no content catalog is open";
  } else {
    for (const CatalogBundle* bundle : _catalog->BundlesOfKey(key)) {
      if (_source->HasBundle(*bundle)) continue;
      // Copied by value, since the catalog owning the entry may be replaced before its turn comes.
      state->bundles.push_back(*bundle);
      state->totalBytes += bundle->size;
    }
    // With nothing missing, neither a remote store nor a folder source is required: the first step
    // finds an empty list and the download succeeds.
    if (!state->bundles.empty()) {
      const auto* folder = dynamic_cast<const BundleFolderSource*>(_source.get());
      if (!folder)
        problem = "the bundle source is not a folder to download into";
      else if (!_remote)
        problem = "no remote bundle store is set";
      else
        state->folder = folder->Folder();
    }
  }
  // Reported in a later frame like every other outcome, never at the call.
  engine::Engine::Instance().PostToMainThread([state, problem] {
    // A problem goes straight to Fail, so Step never runs without a remote store while bundles are
    // missing.
    if (!problem.empty())
      state->Fail(problem);
    else
      StepDownload(state);
  });
  return DownloadOperation(std::move(state));
}

}  // namespace qel::address
