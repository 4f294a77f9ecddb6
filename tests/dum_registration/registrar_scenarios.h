#pragma once
// SIPp registrar scenarios built from steps, and the REGISTERs a registrar
// received, read from SIPp's message trace.
//
// Threads: plain functions; the test's thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sipstack/stack/SipMessage.h"

namespace registration_test
{

// One registrar step: wait for a REGISTER, then answer it (or not).
struct RegistrarStep
{
   RegistrarStep(int code_ = 200, std::vector<std::string> headers_ = {},
                 std::string requestMustMatch_ = {}, int waitForNextMs_ = 0)
      : code(code_), headers(std::move(headers_)), requestMustMatch(std::move(requestMustMatch_)),
        waitForNextMs(waitForNextMs_)
   {
   }

   // 0: no answer (a silent registrar).
   int code = 200;
   // Put into the answer, in this order, each on its own line; "$contact"
   // stands for the request's Contact header line.
   std::vector<std::string> headers;
   // SIPp checks the request for this regular expression (ereg on the whole
   // message); a mismatch fails the run.
   std::string requestMustMatch;
   // For a silent step: how long to wait for the next REGISTER before the
   // scenario ends; 0 ends it at once.
   int waitForNextMs = 0;
};

std::string registrarScenario(const std::vector<RegistrarStep>& steps);

// The REGISTER requests SIPp received, one per CSeq (retransmissions left
// out).
std::vector<std::unique_ptr<resip::SipMessage>> receivedRegisters(const std::string& trace);

} // namespace registration_test
