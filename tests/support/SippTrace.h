#pragma once
// Reads SIPp's message trace (-trace_msg) back into SIP messages, so a test
// can check what reached SIPp or what SIPp sent.
//
// Threads: plain functions; the test's thread.

#include <memory>
#include <string>
#include <vector>

#include "sipstack/stack/SipMessage.h"

namespace tovrin::test
{

// The SIP messages of a trace, received (by SIPp) ones only or every one, in
// trace order. A block that does not parse as SIP is left out.
std::vector<std::unique_ptr<resip::SipMessage>> tracedMessages(const std::string& trace,
                                                               bool receivedOnly);

// The requests of `method` SIPp received, one per CSeq (retransmissions
// left out), in trace order.
std::vector<std::unique_ptr<resip::SipMessage>> receivedRequests(const std::string& trace,
                                                                 resip::MethodTypes method);

} // namespace tovrin::test
