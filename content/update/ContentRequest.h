// The update flow's requests to the content server, one way for the version
// file and the bundles alike: they end when the transfer stays below a minimum
// rate for a while, or at a generous cap on the whole request, so a large file
// on a slow link completes and a trickle does not hold the screen for ever.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "platform/engine/Routine.h"
#include "platform/http/HttpClient.h"

namespace qel {

std::shared_ptr<http::Request> MakeContentRequest(const std::string& address);

// Resumes in the frame the request reaches a final state, or after the poll
// interval, whichever comes first.
engine::WaitUntil UntilDoneOrPoll(const std::shared_ptr<http::Request>& request);

// The failure's own text (the transport's words included), for its own log line.
std::string FailureDetail(const std::exception_ptr& e);
// Whether a request failed writing its body locally (the network did its part).
bool IsLocalWriteFailure(const std::exception_ptr& e);

}  // namespace qel
