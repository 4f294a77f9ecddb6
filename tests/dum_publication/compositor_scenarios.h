#pragma once
// SIPp presence compositors built from steps, and the PUBLISH requests a
// compositor received, read back from SIPp's message trace.
//
// Threads: plain functions; the test's thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sipstack/stack/SipMessage.h"

namespace publication_test
{

// One compositor step: wait for a PUBLISH, then answer it (or not).
struct CompositorStep
{
   CompositorStep(int code_ = 200, std::vector<std::string> headers_ = {}, int waitForNextMs_ = 0)
      : code(code_), headers(std::move(headers_)), waitForNextMs(waitForNextMs_)
   {
   }

   // 0: no answer (a silent compositor).
   int code = 200;
   // Put into the answer, in this order, each on its own line.
   std::vector<std::string> headers;
   // After a silent step: how long to wait for the next PUBLISH before the
   // scenario ends; 0 ends it at once.
   int waitForNextMs = 0;
};

std::string compositorScenario(const std::vector<CompositorStep>& steps);

// The PUBLISH requests SIPp received, one per CSeq (retransmissions left
// out), bodies included.
std::vector<std::unique_ptr<resip::SipMessage>> receivedPublishes(const std::string& trace);

} // namespace publication_test
