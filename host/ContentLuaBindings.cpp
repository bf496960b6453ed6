/*
 * Registers with Lua the resource manager, the asset updater and its progress screen, plus two
 * small classes for loads still under way. An async load call puts its task in a shared AssetLoad
 * or BytesLoad and returns that object; the script polls isDone and then reads result.
 * RegisterContentLuaBindings is the single entry point and keeps no state of its own.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/address/QelAssetUpdateUI.h"
#include "content/address/QelAssetUpdator.h"
#include "content/address/QelResManager.h"
#include "content/bundles/QelResMgr.h"
#include "host/CoreLuaBindings.h"
#include "host/QelBindingLists.h"
#include "platform/engine/Ui.h"

namespace qel {

namespace e = qel::engine;

namespace {

// Asset loads Lua can wait on without a callback kind of its own: the
// pending load, polled with isDone and read with result.
struct AssetLoad {
  e::Task<e::Ref<e::Asset>> task;
};
struct BytesLoad {
  e::Task<std::optional<std::vector<std::uint8_t>>> task;
};

}  // namespace

void RegisterContentLuaBindings(lua::LuaEnv& env) {
  SystemClass<AssetLoad>(env, "QelAssetLoad")
      .Property("isDone", [](const AssetLoad& l) { return l.task.IsDone(); })
      .Property("result", [](const AssetLoad& l) {
        // Result is read only once the task is done without an error. A pending load and a failed
        // one therefore both give an empty reference, and the script needs isDone to tell them
        // apart.
        return l.task.IsDone() && !l.task.Error() ? e::Ref<e::Object>(l.task.Result()) : e::Ref<e::Object>();
      });
  SystemClass<BytesLoad>(env, "QelBytesLoad")
      .Property("isDone", [](const BytesLoad& l) { return l.task.IsDone(); })
      .Property("result", [](const BytesLoad& l) {
        // An empty value can mean pending, failed, or a finished load whose own result is empty.
        return l.task.IsDone() && !l.task.Error() ? l.task.Result() : std::nullopt;
      });

  using R = QelResManager;
  // LoadAsset is fixed to e::Asset because Lua cannot pass a template argument; the asset goes out
  // as a reference to e::Object.
  SystemClass<QelResManager>(env, "QelResManager")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(R::Inst()); })
      .Method("LoadAsset", [](R& r, std::string_view address) { return e::Ref<e::Object>(r.LoadAsset<e::Asset>(address)); })
      .Method("LoadAssetAsync",
              [](R& r, std::string address) {
                auto load = std::make_shared<AssetLoad>();
                // The address is an owned string moved into the load, since a view of the Lua
                // string is only sure to last for this call, while the load may go on after it.
                load->task = r.LoadAssetAsync<e::Asset>(std::move(address));
                return load;
              })
      .Method("LoadBytesAsync",
              [](R& r, std::string address) {
                auto load = std::make_shared<BytesLoad>();
                load->task = r.LoadBytesAsync(std::move(address));
                return load;
              })
      .Method("GetAsset", [](const R& r, std::string_view address) { return r.GetAsset(address); })
      .Method("GetLuaCode", [](R& r, std::string_view address) { return r.GetLuaCode(address); })
      .Method("LoadLuaCode", [](R& r, std::string_view path) { return r.LoadLuaCode(path); })
      .Method("SetFailed", [](R& r, std::string_view address) { r.SetFailed(address); })
      .Method("IsFailed", [](const R& r, std::string_view address) { return r.IsFailed(address); })
      .Method("Test", &R::Test);

  using U = QelAssetUpdator;
  SystemClass<QelAssetUpdator>(env, "QelAssetUpdator")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(U::Inst()); })
      .Field("onDoneCallback", &U::onDoneCallback)
      .Method("UpdateAssets", [](U& u, luacb::Action cb) { u.UpdateAssets(std::move(cb)); })
      .Method("TryUpdate", &U::TryUpdate)
      .Method("NotifyUpdateProgress", &U::NotifyUpdateProgress)
      .Method("OnDownloadFaild", &U::OnDownloadFaild)
      .Method("OnUpdateComplete", &U::OnUpdateComplete);

  using V = QelAssetUpdateUI;
  SystemClass<QelAssetUpdateUI>(env, "QelAssetUpdateUI")
      .Base<e::Component>()
      .StaticProperty("Inst", [] { return e::RefOf(V::Inst()); })
      .Field("mProgressImage", &V::mProgressImage)
      .Method("UpdateProgress", &V::UpdateProgress)
      .Method("OnDownloadFaild", &V::OnDownloadFaild)
      .Method("OnUpdateComplete", &V::OnUpdateComplete);
}

}  // namespace qel
