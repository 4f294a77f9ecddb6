#pragma once
// The session-timer rules (RFC 4028) as plain decisions on messages: what
// a request's Session-Expires and Min-SE ask of the side that answers it,
// what the 2xx to our own request settled, and when the refresh or the
// expiry is due. The invite session keeps the state and the timers.
//
// Threads: stateless; any thread.

#include "sipstack/rutil/Data.h"

namespace resip
{

class SipMessage;

struct SessionTimerRequest
{
   enum Verdict
   {
      NoTimer,  // no Session-Expires: the session runs without timers
      Accept,   // answer with interval and the refresher below
      TooSmall, // answer 422 with our Min-SE
      Bad       // answer 400 with reason
   };
   Verdict verdict = NoTimer;
   UInt32 interval = 0;
   // Whether the side answering the request refreshes ("refresher=uas").
   bool uasRefreshes = false;
   // Whether the side sending it listed "timer" in Supported; the 2xx then
   // carries Require: timer.
   bool uacSupportsTimer = false;
   Data reason;
};

// Reads a re-INVITE, INVITE or UPDATE from the peer; ourMinSE is the
// shortest interval we accept.
SessionTimerRequest readSessionTimerRequest(const SipMessage& request, UInt32 ourMinSE);

struct SessionTimerAnswer
{
   bool active = false;
   UInt32 interval = 0;
   // Whether the side that sent the request refreshes ("refresher=uac").
   bool uacRefreshes = false;
};

// Reads the 2xx to our INVITE, re-INVITE or UPDATE. Without a usable
// Session-Expires the session runs without timers.
SessionTimerAnswer readSessionTimerAnswer(const SipMessage& response);

// The Min-SE of a 422, 0 when it has none we can read.
UInt32 readMinSE(const SipMessage& response);

// Our request that met a 422: its Session-Expires raised to the 422's
// Min-SE, with that Min-SE added (RFC 4028 section 7.4). false when it may
// not go again: no Session-Expires, a Min-SE already there (this was the
// retry), or no higher Min-SE in the 422.
bool raiseSessionExpiresAfter422(SipMessage& request, const SipMessage& response);

// The refresher sends its refresh at half the interval; the other side
// gives up at the interval less a third of it, at most 32 s less.
UInt64 sessionRefreshDelayMs(UInt32 interval);
UInt64 sessionExpiryDelayMs(UInt32 interval);

} // namespace resip
