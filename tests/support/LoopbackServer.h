// The loopback servers the network tests use, and the frame pump they wait
// with (real-time deadline, no fixed sleeps).
#pragma once

#include <chrono>
#include <functional>

#include "apps/devserver/LoopbackServer.h"

namespace qel::testing {

using TestCertificate = devserver::SelfSignedCertificate;
using devserver::LoopbackServer;

// Steps the frame loop until `done()` holds, waiting for network activity
// between frames; false when `deadline` of real time passed first.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace qel::testing
