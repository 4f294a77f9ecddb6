#pragma once
// SIPp scenarios for the DUM interop tests, and a reader for SIPp's message
// trace so a test can check what reached SIPp.
//
// Threads: plain functions; the test's thread.

#include <string>
#include <vector>

#include "tests/support/SippTrace.h"

namespace dum_sipp
{

// A client scenario: sends one request of `method` (with the extra header
// lines and the text body given) to the DUM and expects a final answer of
// exactly `expectedCode`; anything else fails the run. Each header named in
// `answerMustHave` must be in the answer, or the run fails.
std::string requestScenario(const std::string& method, const std::vector<std::string>& headers,
                            const std::string& body, int expectedCode,
                            const std::vector<std::string>& answerMustHave = {});

// A server scenario: waits for a MESSAGE and answers it with `code`.
std::string pagerAnswerScenario(int code);

// A server scenario: answers the first MESSAGE 302 with two Contacts on the
// same SIPp ("best" with the higher q value, then "other"). When
// `expectRetry`, it waits for the retried MESSAGE and answers 200; otherwise
// it stays a while so a retried MESSAGE would fail the run.
std::string redirectScenario(bool expectRetry);

// The requests of a method SIPp received, one per CSeq, in trace order.
using tovrin::test::receivedRequests;

} // namespace dum_sipp
