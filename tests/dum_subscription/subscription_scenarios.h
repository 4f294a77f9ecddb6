#pragma once
// SIPp scenarios for the subscription interop tests: a notifier that
// answers our SUBSCRIBE and sends the NOTIFYs a test scripts (including
// what a DUM would never send: a NOTIFY ahead of the 2xx, out-of-order
// CSeqs, forks with their own To tags, no NOTIFY at all), and subscribers
// and referrers that talk to a DUM's ServerSubscription.
//
// Threads: plain functions; the test's thread.

#include <string>
#include <vector>

namespace subs_sipp
{

// One NOTIFY the scripted notifier sends.
struct NotifyStep
{
   std::string state;    // the Subscription-State value, e.g. "active;expires=60"
   int cseq;             // its CSeq number
   std::string tag = "A"; // its From tag: another tag is another fork
   bool beforeOk = false; // sent before the 2xx to the SUBSCRIBE
   std::string body = "open";
};

// Waits for a SUBSCRIBE, answers it with answerCode (2xx with To tag "A"
// and Expires 60), sends the NOTIFYs (each waits for its 200). With
// expectUnsubscribe it then waits for an unSUBSCRIBE (Expires 0), answers
// it 200 and, with finalNotify, sends a terminated NOTIFY with the next
// CSeq of fork A.
std::string notifierScenario(int answerCode, const std::vector<NotifyStep>& notifies,
                             bool expectUnsubscribe, bool finalNotify);

// A client scenario: sends one request of method with the extra header
// lines and expects exactly expectedCode (a 100 may come first).
std::string requestScenario(const std::string& method, const std::vector<std::string>& headers,
                            int expectedCode);

// A client scenario: an out-of-dialog REFER, its 202, then NOTIFYs: the
// first must carry bodyFirst and an active state with expires=expires, the
// last a terminated state and bodyLast. Each NOTIFY is answered 200.
std::string referScenario(const std::string& bodyFirst, const std::string& bodyLast,
                          int expires);

// One NOTIFY a scripted subscriber receives: its Subscription-State must
// start with state; it is answered with answerCode.
struct ReceivedNotify
{
   std::string state;
   int answerCode = 200;
};

// A client scenario: SUBSCRIBE with Expires expires that is never
// refreshed: the 200, then the NOTIFYs in turn.
std::string subscriberScenario(int expires, const std::vector<ReceivedNotify>& notifies);

} // namespace subs_sipp
