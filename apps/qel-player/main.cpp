// qel-player: the headless player, the framework's main job. It registers the
// three start-up scenes (the anti-addiction gate, "VersionUpdate", "Starter")
// and runs them on the frame loop: with no arguments against the sample game,
// served by an embedded loopback HTTPS content server, with a persistent folder
// it names at start. Exit code 0 after the frames when the game scene was
// reached, 3 when the flow stopped at a message box it cannot press, 1 when the
// game scene was not reached, 2 for bad arguments or settings. With --scene it
// runs one diagnostics test scene for the frames instead (exit code 0).
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "apps/devserver/LoopbackServer.h"
#include "apps/qel-player/PlayerScenes.h"
#include "core/QelSettings.h"
#include "diagnostics/TestScenes.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/http/HttpClient.h"
#include "services/PlatformHolders.h"

namespace fs = std::filesystem;
using namespace qel;
using namespace qel::engine;

namespace {

struct Options {
  int frames = 900;
  double dt = 1.0 / 60;
  std::string server;    // empty: the embedded content server
  std::string caFile;    // certificate to trust for --server
  std::string data;      // persistent folder
  std::string packaged;  // packaged read-only folder
  std::string resources;
  std::string serverDir;  // what the embedded server serves
  std::string settings;
  std::string platform = "android";
  int maxPresses = 3;
  bool serveOnly = false;
  std::string scene;  // a diagnostics test scene to run instead of the start-up flow
};

fs::path ExeDir() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : p.parent_path();
}

void Usage() {
  std::cout << "usage: qel-player [options]\n"
               "  --frames N          frames to run (default 900, 1/60 s each)\n"
               "  --server URL        content server base address (https), instead of the embedded one\n"
               "  --ca-file FILE      certificate file to trust for --server\n"
               "  --data DIR          persistent data folder (default: <build>/player-data/<platform>)\n"
               "  --platform P        android or ios (default android)\n"
               "  --packaged DIR      packaged app data folder (default: the sample game's)\n"
               "  --resources DIR     built-in text resources (default: the sample game's)\n"
               "  --content DIR       what the embedded server serves (default: the sample game's server set)\n"
               "  --settings FILE     deployment settings (default: the sample game's)\n"
               "  --max-presses N     message-box presses before giving up (default 3)\n"
               "  --serve-only        only run the embedded content server until interrupted\n"
               "  --scene NAME        run a diagnostics test scene instead of the start-up flow (off by default)\n";
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        std::cerr << a << " needs a value\n";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](int& out) {
      std::string v;
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n <= 0 || n > 100000000) {
        std::cerr << a << " needs a positive number, not '" << v << "'\n";
        return false;
      }
      out = static_cast<int>(n);
      return true;
    };
    bool ok = true;
    if (a == "--frames") ok = number(o.frames);
    else if (a == "--server") ok = value(o.server);
    else if (a == "--ca-file") ok = value(o.caFile);
    else if (a == "--data") ok = value(o.data);
    else if (a == "--packaged") ok = value(o.packaged);
    else if (a == "--resources") ok = value(o.resources);
    else if (a == "--content") ok = value(o.serverDir);
    else if (a == "--settings") ok = value(o.settings);
    else if (a == "--max-presses") ok = number(o.maxPresses);
    else if (a == "--serve-only") o.serveOnly = true;
    else if (a == "--scene") ok = value(o.scene);
    else if (a == "--platform") {
      ok = value(o.platform);
      if (ok && o.platform != "android" && o.platform != "ios") {
        std::cerr << "--platform must be android or ios\n";
        ok = false;
      }
    } else if (a == "--help" || a == "-h") {
      Usage();
      std::exit(0);
    } else {
      std::cerr << "unknown argument: " << a << " (see --help)\n";
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// The settings file with the content server's address (and the certificate to
// trust) put in, so the rest of the framework reads them as usual.
bool LoadSettings(const Options& o, const std::string& base, const std::string& ca) {
  try {
    std::ifstream in(o.settings, std::ios::binary);
    if (!in) throw SettingsError("settings file \"" + o.settings + "\": cannot be read");
    std::stringstream ss;
    ss << in.rdbuf();
    auto j = nlohmann::ordered_json::parse(ss.str());
    if (!j.is_object()) throw SettingsError("settings file \"" + o.settings + "\": not a JSON object");
    j["REMOTE_URL"] = base;
    if (!ca.empty()) j["HTTP_CA_FILE"] = ca;
    QelSettings::LoadFromText(j.dump(), o.settings);
    http::Client::SetCaFile(ca);
    return true;
  } catch (const std::exception& e) {
    std::cerr << "qel-player: " << e.what() << "\n";
    return false;
  }
}

volatile std::sig_atomic_t g_interrupted = 0;

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!ParseArgs(argc, argv, opt)) return 2;
  const fs::path samples = QEL_SAMPLES_BUILD_DIR;
  const std::string platformWord = opt.platform == "ios" ? "iOS" : "Android";
  if (opt.serverDir.empty()) opt.serverDir = (samples / "server").string();
  if (opt.packaged.empty()) opt.packaged = (samples / "packaged" / platformWord).string();
  if (opt.resources.empty()) opt.resources = QEL_SAMPLES_SOURCE_DIR "/resources";
  if (opt.settings.empty()) opt.settings = QEL_SAMPLES_SOURCE_DIR "/settings.json";
  if (opt.data.empty()) opt.data = (ExeDir().parent_path() / "player-data" / platformWord).string();

  auto& eng = Engine::Instance();
  eng.Reset();

  std::unique_ptr<devserver::LoopbackServer> server;
  std::string base = opt.server, ca = opt.caFile;
  if (base.empty() || opt.serveOnly) {
    if (!fs::is_directory(opt.serverDir)) {
      std::cerr << "qel-player: no content to serve in " << opt.serverDir << "\n";
      return 2;
    }
    server = std::make_unique<devserver::LoopbackServer>(true);
    if (!server->Raw().set_mount_point("/", opt.serverDir)) {
      std::cerr << "qel-player: cannot serve " << opt.serverDir << "\n";
      return 2;
    }
    server->Start();
    base = server->BaseUrl();
    ca = server->CaFile();
    Log::Info("[player] content server " + base + " serving " + opt.serverDir);
  }
  if (opt.serveOnly) {
    Log::Info("[player] certificate to trust: " + ca);
    Log::Info("[player] run: qel-player --server " + base + " --ca-file " + ca);
    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });
    while (!g_interrupted) pause();
    return 0;
  }

  Device::SetPlatform(opt.platform == "ios" ? RuntimePlatform::IPhonePlayer : RuntimePlatform::Android);
  Device::SetPersistentDataPath(opt.data);
  Device::SetPackagedDataPath(opt.packaged);
  Device::SetDataPath(opt.packaged);
  Device::SetResourcesPath(opt.resources);
  std::error_code ec;
  fs::create_directories(opt.data, ec);
  if (!LoadSettings(opt, base, ca)) return 2;
  Log::Info("[player] persistent data: " + opt.data);
  Log::Info("[player] content server: " + base);

  InstallPlatformHolders();
  if (!opt.scene.empty()) {
    RegisterTestScenes();
    if (!eng.HasScene(opt.scene) || !eng.LoadSceneNow(opt.scene)) {
      std::cerr << "qel-player: no test scene \"" << opt.scene << "\"\n";
      return 2;
    }
    eng.StepFrames(opt.frames, opt.dt);
    Log::Info("[player] frames: " + std::to_string(opt.frames));
    eng.Reset();
    return 0;
  }
  player::RunState state;
  state.maxPresses = opt.maxPresses;
  player::RegisterScenes(state);
  eng.LoadSceneNow(player::kBootScene);

  int frame = 0;
  for (; frame < opt.frames && !state.stoppedAtBox; ++frame) {
    eng.Step(opt.dt);
    // Give transfers in flight a moment of real time between frames.
    if (http::Client::InFlight() > 0) http::Client::WaitForActivity(std::chrono::milliseconds(10));
  }
  Log::Info("[player] frames: " + std::to_string(frame));
  int code = 0;
  if (state.stoppedAtBox)
    code = 3;
  else if (!state.reachedStarter) {
    Log::Error("[player] the game scene was not reached");
    code = 1;
  }
  eng.Reset();
  return code;
}
