#pragma once
// SIPp callee scenarios for calls from our DUM: SIPp answers our INVITE in
// several ways (plain, forked, with a retransmitted 200, with a re-INVITE
// of its own after the call is up) and waits for our BYE.
//
// Threads: plain functions; the test's thread.

#include <string>

namespace calls_sipp
{

// 180, then 200 with the SDP named `sdpName`; ACK, then our BYE answered.
std::string ringThenAnswerScenario(const std::string& sdpName);

// Two 180s from the To tags "forkA" and "forkB", then a 200 (with SDP)
// from forkB only; ACK, then our BYE answered.
std::string forkedAnswerScenario(const std::string& sdpName);

// The 200 sent `sends` times, each after the ACK of the one before and
// `gapMs` later; then our BYE answered.
std::string retransmitted200Scenario(const std::string& sdpName, int sends, int gapMs);

// A call answered with SDP; once it is up SIPp sends a re-INVITE without
// SDP, checks our 200 carries an offer whose session name is
// `expectedOfferName`, answers in the ACK with `answerName`, then waits
// for our BYE.
std::string offerlessReInviteScenario(const std::string& sdpName, const std::string& expectedOfferName,
                                      const std::string& answerName);

} // namespace calls_sipp
