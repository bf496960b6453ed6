// The content-by-address facility: loads the asset at a content address through
// the open catalog, either at once (WaitForCompletion) or as a task that
// completes on the main thread in a later frame. "Nothing at this address" is a
// successful load with a null result; a load that went wrong fails with an
// AddressError. Loaded bundles and assets are never released. For an updater it
// also lists its keys, tells what a key would download and fetches a key's
// missing bundles from a remote store (AddressDownload.h). Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/address/AddressCatalog.h"
#include "platform/address/AddressDownload.h"
#include "platform/address/BundleSource.h"
#include "platform/engine/Assets.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Task.h"

namespace qel::address {

// None while the operation still runs.
enum class OperationStatus { None, Succeeded, Failed };

template <class T>
class LoadOperation;
class LoadAllOperation;

// A catalog as the updater sees it: its locator id and its keys in order.
struct ResourceLocator {
  std::string locatorId;
  std::vector<std::string> keys;
};

class AddressFacility {
 public:
  static AddressFacility& Instance();

  // Serves addresses from `catalog`, with bundles from `source`. Replaces the
  // catalog open before; what was loaded through it stays loaded.
  void Open(AddressCatalog catalog, std::shared_ptr<BundleSource> source);
  // Opens the catalog bundle "<folder>/catalog" with the bundle files beside
  // it. Throws CatalogError (and keeps the catalog open before) when it cannot
  // be read.
  void OpenFolder(const std::string& folder);
  // The folder a load opens by itself when no catalog is open: the installed
  // bundles, "<persistent data folder>/Bundles".
  static std::string InstalledFolder();
  bool IsOpen() const { return _catalog.has_value(); }
  // The open catalog, or null.
  const AddressCatalog* Catalog() const { return _catalog ? &*_catalog : nullptr; }
  // Closes the catalog and drops the sources. For tests and a fresh player run.
  void Reset();

  // Starts the load of one T at the address: the first asset there stored as
  // a T (any asset for engine::Asset). The work is done by the first of
  // WaitForCompletion() and the next frame's service phase.
  template <class T = engine::Asset>
  LoadOperation<T> LoadAssetAsync(std::string_view address);

  // The asset at `address` of the given kind (any when none), or null when the
  // catalog lists none there. With no catalog open it first opens
  // InstalledFolder(). Throws AddressError when the load goes wrong.
  engine::Ref<engine::Asset> LoadNow(std::string_view address, std::optional<engine::AssetType> type);

  // Starts the load of every asset at the address stored as a T (any asset
  // for engine::Asset). In the next frame's service phase each is loaded in
  // catalog order and handed to `callback` (when given) as soon as it is. An
  // asset that cannot be loaded is logged and handed over as null, and the
  // others still load; an address with nothing there is handed one null; so
  // every load calls back at least once. A failure ends the operation failed.
  // Throws AddressError at once when no catalog is open and InstalledFolder()
  // holds none.
  template <class T = engine::Asset>
  LoadAllOperation LoadAssetsAsync(std::string_view address, std::function<void(engine::Ref<T>)> callback);
  // Loads every asset at the address of the given kind (any when none) and
  // calls `each` as LoadAssetsAsync describes: with each asset, with null for
  // each one that cannot be loaded, with one null when nothing is there or
  // nothing can be looked up. Failures are logged; the first one is returned
  // (null when every asset loaded). `each` must not throw.
  std::exception_ptr LoadAllNow(std::string_view address, std::optional<engine::AssetType> type,
                                const std::function<void(engine::Ref<engine::Asset>)>& each);

  // Initialisation as a waitable operation: completes in the next frame, after
  // opening InstalledFolder() when no catalog is open; fails with AddressError
  // when none can be opened.
  engine::Task<void> InitializeAsync();
  // The open catalog as a resource locator (none when no catalog is open).
  std::vector<ResourceLocator> ResourceLocators() const;
  // Where DownloadDependenciesAsync fetches missing bundles from; null: nowhere.
  void SetRemote(std::shared_ptr<RemoteBundleStore> remote);
  // Bytes a download of the key's dependencies would fetch: the catalog sizes
  // of the bundles it needs that the bundle source does not have. 0 for an
  // unknown key. Completes in the next frame; fails with AddressError when no
  // catalog is open.
  engine::Task<std::int64_t> GetDownloadSizeAsync(std::string_view key);
  // Fetches the missing bundles of the key from the remote store into the
  // folder of the open bundle folder source, one per frame step. Never
  // released by itself. Fails (Status() Failed, logged) when no catalog is
  // open, no remote store is set, the source is not a folder, or a bundle
  // cannot be fetched, checked or written.
  DownloadOperation DownloadDependenciesAsync(std::string_view key);

 private:
  AddressFacility() = default;
  void EnsureOpen(std::string_view address);
  std::int64_t MissingBytes(std::string_view key) const;

  std::optional<AddressCatalog> _catalog;
  std::shared_ptr<BundleSource> _source;
  // Sources of catalogs opened before; they hold bundles already loaded.
  std::vector<std::shared_ptr<BundleSource>> _retired;
  std::shared_ptr<RemoteBundleStore> _remote;
};

// A load of every asset at an address. Copies share one load.
class LoadAllOperation {
 public:
  struct State {
    bool done = false;
    std::exception_ptr error;
  };
  LoadAllOperation() = default;
  explicit LoadAllOperation(std::shared_ptr<State> s) : _s(std::move(s)) {}
  bool IsValid() const { return static_cast<bool>(_s); }
  bool IsDone() const { return _s && _s->done; }
  OperationStatus Status() const {
    if (!IsDone()) return OperationStatus::None;
    return _s->error ? OperationStatus::Failed : OperationStatus::Succeeded;
  }
  std::exception_ptr OperationException() const { return _s ? _s->error : nullptr; }

 private:
  std::shared_ptr<State> _s;
};

namespace detail {

template <class T>
constexpr std::optional<engine::AssetType> WantedType() {
  if constexpr (std::is_same_v<T, engine::Asset>)
    return std::nullopt;
  else
    return T::kType;
}

template <class T>
struct LoadState {
  std::string address;
  bool done = false;
  bool settled = false;  // the frame that completes the task has come
  engine::Ref<T> result;
  std::exception_ptr error;
  // Made on the first GetTask(), so a failure only waited for synchronously is
  // not reported as a task failure nobody observed.
  std::optional<engine::TaskCompletionSource<engine::Ref<T>>> tcs;

  void Complete() {
    if (done) return;
    try {
      result = AddressFacility::Instance().LoadNow(address, WantedType<T>()).template As<T>();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  }
  void Settle() {
    settled = true;
    if (!tcs) return;
    if (error)
      tcs->TrySetException(error);
    else
      tcs->TrySetResult(result);
  }
};

}  // namespace detail

// A load started by AddressFacility::LoadAssetAsync. Copies share one load.
template <class T>
class LoadOperation {
 public:
  LoadOperation() = default;

  bool IsValid() const { return static_cast<bool>(_s); }
  bool IsDone() const { return _s && _s->done; }
  OperationStatus Status() const {
    if (!IsDone()) return OperationStatus::None;
    return _s->error ? OperationStatus::Failed : OperationStatus::Succeeded;
  }
  // The asset once done; null while running, when nothing was found and on failure.
  engine::Ref<T> Result() const { return _s ? _s->result : engine::Ref<T>(); }
  // The failure, or null.
  std::exception_ptr OperationException() const { return _s ? _s->error : nullptr; }

  // Finishes the load now if it still runs; the asset, or null when nothing
  // was found. Rethrows the load's failure.
  engine::Ref<T> WaitForCompletion() {
    if (!_s) throw std::logic_error("WaitForCompletion of an operation never started");
    _s->Complete();
    if (_s->error) std::rethrow_exception(_s->error);
    return _s->result;
  }

  // Completes on the main thread in a later frame than the load's start (at
  // once when the load is already settled): with the asset, with null when
  // nothing was found, or with the load's failure.
  engine::Task<engine::Ref<T>> GetTask() {
    if (!_s) throw std::logic_error("GetTask of an operation never started");
    if (!_s->tcs) {
      if (_s->settled) {
        if (_s->error) return engine::Task<engine::Ref<T>>::FromException(_s->error);
        return engine::Task<engine::Ref<T>>::FromResult(_s->result);
      }
      _s->tcs.emplace();
    }
    return _s->tcs->GetTask();
  }

 private:
  friend class AddressFacility;
  explicit LoadOperation(std::shared_ptr<detail::LoadState<T>> s) : _s(std::move(s)) {}
  std::shared_ptr<detail::LoadState<T>> _s;
};

template <class T>
LoadOperation<T> AddressFacility::LoadAssetAsync(std::string_view address) {
  auto state = std::make_shared<detail::LoadState<T>>();
  state->address = std::string(address);
  engine::Engine::Instance().PostToMainThread([state] {
    state->Complete();
    state->Settle();
  });
  return LoadOperation<T>(std::move(state));
}

namespace detail {
// Runs one load of every asset at an address; a throwing callback is logged.
void RunLoadAll(LoadAllOperation::State& state, const std::string& address, std::optional<engine::AssetType> type,
                const std::function<void(engine::Ref<engine::Asset>)>& each);
}  // namespace detail

template <class T>
LoadAllOperation AddressFacility::LoadAssetsAsync(std::string_view address,
                                                  std::function<void(engine::Ref<T>)> callback) {
  EnsureOpen(address);
  auto state = std::make_shared<LoadAllOperation::State>();
  engine::Engine::Instance().PostToMainThread(
      [state, address = std::string(address), callback = std::move(callback)] {
        detail::RunLoadAll(*state, address, detail::WantedType<T>(), [&](engine::Ref<engine::Asset> asset) {
          if (callback) callback(asset.template As<T>());
        });
      });
  return LoadAllOperation(std::move(state));
}

}  // namespace qel::address
