// qel-player: the headless player, the framework's main job. It registers the
// three start-up scenes (the anti-addiction gate, "VersionUpdate", "Starter")
// and runs them on the frame loop: with no arguments against the sample game,
// served by an embedded loopback HTTPS content server, with a persistent folder
// it names at start, where the log writer of the first scene leaves the run's
// log file. Exit code 0 after the frames when the game scene was reached, 3 when
// the flow stopped at a message box it cannot press, 1 when the game scene was
// not reached (the reason goes to stderr as well as the log), 2 for bad
// arguments, settings, data folder or certificate file, which are all checked
// before anything runs. With --scene it runs one diagnostics test scene for the
// frames instead (exit code 0), telling what the scene does; only a scene that
// needs content asks for any. The embedded server's certificate lives in a
// file without a name, so a killed run leaves no certificate file behind.
#include <sys/mman.h>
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
#include "apps/qel-player/TestSceneNarration.h"
#include "content/bundles/QelBundleName.h"
#include "core/QelLog.h"
#include "core/QelSettings.h"
#include "diagnostics/TestScenes.h"
#include "platform/engine/Device.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/http/HttpClient.h"
#include "services/PlatformHolders.h"
#include "platform/engine/JsonDepth.h"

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
               "  --scene NAME        run a diagnostics test scene instead of the start-up flow (off by default)\n"
               "\n"
               "test scenes (--scene NAME):\n";
  for (const auto& s : player::TestScenes()) std::cout << "  " << s.name << "\n      " << s.what << "\n";
}

int Refuse(const std::string& why) {
  std::cerr << "qel-player: " << why << "\n";
  return 2;
}

// The folder exists (made when missing) and a file can be written in it.
std::string DataFolderProblem(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) return "is not a folder and cannot be made one" + (ec ? " (" + ec.message() + ")" : "");
  const fs::path probe = fs::path(dir) / (".qel-player-probe-" + std::to_string(::getpid()));
  {
    std::ofstream out(probe, std::ios::binary);
    if (!out || !(out << "x") || !out.flush()) return "is not writable";
  }
  fs::remove(probe, ec);
  return {};
}

// A readable file holding at least one PEM certificate.
std::string CaFileProblem(const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return "is not a file";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot be read";
  std::stringstream ss;
  ss << in.rdbuf();
  if (ss.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos) return "holds no PEM certificate";
  return {};
}

// The embedded server writes its certificate to a named file in the temp
// folder and removes it when it stops, which a killed run never does. The
// player moves the certificate at once into a file without a name, which the
// system drops with the process however it ends, and hands out that file's
// path under /proc (readable by this process and by its user's others).
// Empty when that cannot be done; the named file is kept then.
std::string NamelessCopy(const std::string& pemFile) {
  std::ifstream in(pemFile, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string pem = ss.str();
  if (!in || pem.empty()) return {};
  const int fd = ::memfd_create("qel-player-ca.pem", 0);
  if (fd < 0) return {};
  std::size_t done = 0;
  while (done < pem.size()) {
    const ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n <= 0) {
      ::close(fd);
      return {};
    }
    done += static_cast<std::size_t>(n);
  }
  std::error_code ec;
  fs::remove(pemFile, ec);
  // The descriptor stays open for the whole run on purpose.
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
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
    if (!engine::JsonTextWithinDepth(ss.view()))
      throw SettingsError("settings file \"" + o.settings + "\": nested deeper than " +
                          std::to_string(engine::kJsonMaxDepth) + " levels");
    nlohmann::ordered_json j;
    try {
      j = nlohmann::ordered_json::parse(ss.str());
    } catch (const nlohmann::json::parse_error& e) {
      throw SettingsError("settings file \"" + o.settings + "\": not JSON (" + e.what() + ")");
    }
    if (!j.is_object()) throw SettingsError("settings file \"" + o.settings + "\": not a JSON object");
    if (!base.empty()) j["REMOTE_URL"] = base;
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

  // Everything the command line names is checked before anything runs.
  const player::TestSceneInfo* scene = nullptr;
  if (!opt.scene.empty()) {
    scene = player::FindTestScene(opt.scene);
    if (!scene) return Refuse("no test scene \"" + opt.scene + "\"; the test scenes are " + player::TestSceneList());
  }
  if (!opt.server.empty()) {
    if (auto why = QelSettings::CheckValue(SettingCheck::HttpsUrl, opt.server); !why.empty())
      return Refuse("--server " + opt.server + ": " + why);
  }
  if (!opt.caFile.empty()) {
    if (auto why = CaFileProblem(opt.caFile); !why.empty()) return Refuse("--ca-file " + opt.caFile + ": " + why);
  }
  if (!opt.serveOnly) {
    if (auto why = DataFolderProblem(opt.data); !why.empty()) return Refuse("--data " + opt.data + ": " + why);
    if (scene && scene->needsBundles &&
        !fs::is_directory(fs::path(opt.data) / std::string(QelBundleName::Folder)))
      return Refuse("the test scene " + scene->name + " needs the bundles a start-up run installs in " + opt.data +
                    "; run qel-player --data " + opt.data + " first");
  }

  auto& eng = Engine::Instance();
  eng.Reset();

  // A test scene needs no content server; the start-up flow and --serve-only do.
  std::unique_ptr<devserver::LoopbackServer> server;
  std::string base = opt.server, ca = opt.caFile;
  if (!scene && (base.empty() || opt.serveOnly)) {
    if (!fs::is_directory(opt.serverDir)) return Refuse("--content " + opt.serverDir + ": no content to serve there");
    server = std::make_unique<devserver::LoopbackServer>(true);
    if (!server->Raw().set_mount_point("/", opt.serverDir)) return Refuse("--content " + opt.serverDir + ": cannot serve it");
    server->Start();
    base = server->BaseUrl();
    ca = NamelessCopy(server->CaFile());
    if (ca.empty()) ca = server->CaFile();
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
  if (!LoadSettings(opt, base, ca)) return 2;
  Log::Info("[player] persistent data: " + opt.data);

  InstallPlatformHolders();
  if (scene) {
    RegisterTestScenes();
    // The log writer a game's first scene would carry.
    QelLog::Inst();
    Log::Info("[player] test scene " + scene->name + ": " + scene->what);
    if (!eng.LoadSceneNow(scene->name)) {
      eng.Reset();
      return Refuse("the test scene " + scene->name + " could not be loaded");
    }
    player::NarrateTestScene(scene->name);
    eng.StepFrames(opt.frames, opt.dt);
    Log::Info("[player] frames: " + std::to_string(opt.frames));
    eng.Reset();
    return 0;
  }
  Log::Info("[player] content server: " + base);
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
  std::string failure;
  if (state.stoppedAtBox) {
    code = 3;
    failure = state.stopReason;  // logged when the presser stopped
  } else if (!state.reachedStarter) {
    code = 1;
    failure = "the game scene was not reached after " + std::to_string(frame) + " frames";
    Log::Error("[player] " + failure);
  }
  eng.Reset();
  if (code != 0) std::cerr << "qel-player: " << failure << "\n";
  return code;
}
