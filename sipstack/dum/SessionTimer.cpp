/*
 * Reads the session-timer headers of requests and answers and works out from them who refreshes a
 * session and when. Header values may throw when they are read, so each reader catches
 * BaseException and turns it into its own fallback: a Bad verdict, an inactive answer or a Min-SE
 * of 0. After a 422, raiseSessionExpiresAfter422 builds on readMinSE to prepare a single retry.
 * The two delay functions turn the agreed interval from seconds into milliseconds.
 */
#include "sipstack/dum/SessionTimer.h"

#include <algorithm>

#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

namespace
{

bool listsTag(const SipMessage& msg, const char* tag)
{
   if (!msg.exists(h_Supporteds))
   {
      return false;
   }
   for (const Token& t : msg.header(h_Supporteds))
   {
      if (isEqualNoCase(t.value(), Data(tag)))
      {
         return true;
      }
   }
   return false;
}

// The refresher parameter: 1 uac, 2 uas, 0 absent, -1 something else.
int refresherOf(const UInt32Category& se)
{
   if (!se.exists(p_refresher))
   {
      return 0;
   }
   const Data& who = se.param(p_refresher);
   if (isEqualNoCase(who, Data("uac")))
   {
      return 1;
   }
   if (isEqualNoCase(who, Data("uas")))
   {
      return 2;
   }
   return -1;
}

} // namespace

SessionTimerRequest readSessionTimerRequest(const SipMessage& request, UInt32 ourMinSE)
{
   SessionTimerRequest r;
   if (!request.exists(h_SessionExpires))
   {
      return r;
   }
   try
   {
      const UInt32Category& se = request.header(h_SessionExpires);
      r.interval = se.value();
      const int refresher = refresherOf(se);
      r.uacSupportsTimer = listsTag(request, "timer");
      if (refresher < 0)
      {
         r.verdict = SessionTimerRequest::Bad;
         r.reason = "Bad refresher";
         return r;
      }
      UInt32 theirMinSE = 0;
      if (request.exists(h_MinSE))
      {
         theirMinSE = request.header(h_MinSE).value();
      }
      if (theirMinSE > r.interval)
      {
         // No interval can satisfy both numbers the peer sent.
         r.verdict = SessionTimerRequest::Bad;
         r.reason = "Min-SE above Session-Expires";
         return r;
      }
      // An interval equal to ourMinSE passes. The contradiction test above comes first, so
      // Session-Expires 60 with Min-SE 90 is Bad rather than TooSmall, even when ourMinSE is 90.
      if (r.interval < ourMinSE)
      {
         r.verdict = SessionTimerRequest::TooSmall;
         return r;
      }
      // Without a choice from the peer, the one that sent the request
      // refreshes when it can (it supports timer), else we do.
      r.uasRefreshes = refresher == 2 || (refresher == 0 && !r.uacSupportsTimer);
      r.verdict = SessionTimerRequest::Accept;
   }
   catch (const BaseException&)
   {
      // An unreadable Min-SE or Supported ends here too. The interval may already be filled in by
      // then, so callers must go by the verdict.
      r.verdict = SessionTimerRequest::Bad;
      r.reason = "Bad Session-Expires";
   }
   return r;
}

SessionTimerAnswer readSessionTimerAnswer(const SipMessage& response)
{
   SessionTimerAnswer a;
   if (!response.exists(h_SessionExpires))
   {
      return a;
   }
   try
   {
      const UInt32Category& se = response.header(h_SessionExpires);
      const int refresher = refresherOf(se);
      // An interval of 0 would make both delays 0, so it counts as no timer, as does an unknown
      // refresher word.
      if (se.value() == 0 || refresher < 0)
      {
         return a;
      }
      a.interval = se.value();
      // A 2xx names the refresher; without one the request's sender does
      // (it asked for timers, so it supports them).
      a.uacRefreshes = refresher != 2;
      a.active = true;
   }
   catch (const BaseException&)
   {
      a = SessionTimerAnswer();
   }
   return a;
}

UInt32 readMinSE(const SipMessage& response)
{
   if (!response.exists(h_MinSE))
   {
      return 0;
   }
   try
   {
      return response.header(h_MinSE).value();
   }
   catch (const BaseException&)
   {
      return 0;
   }
}

bool raiseSessionExpiresAfter422(SipMessage& request, const SipMessage& response)
{
   if (!request.exists(h_SessionExpires) || request.exists(h_MinSE))
   {
      return false;
   }
   const UInt32 theirMin = readMinSE(response);
   try
   {
      // A 422 without a readable Min-SE gives 0 and so always stops here. With Session-Expires 90
      // and a Min-SE of 120 in the 422, both headers become 120, and the Min-SE added then blocks
      // a second retry.
      if (theirMin <= request.header(h_SessionExpires).value())
      {
         return false;
      }
   }
   catch (const BaseException&)
   {
      return false;
   }
   request.header(h_SessionExpires).value() = theirMin;
   request.header(h_MinSE).value() = theirMin;
   return true;
}

// Half the interval in milliseconds: 1800 s gives 900000. Widening before the multiplication keeps
// large intervals from overflowing 32 bits.
UInt64 sessionRefreshDelayMs(UInt32 interval) { return UInt64(interval) * 500; }

UInt64 sessionExpiryDelayMs(UInt32 interval)
{
   // The 32 s cap takes over from 96 s upwards: 1800 s expires after 1768 s, while 90 s gives up a
   // third and expires after 60 s.
   const UInt64 margin = std::min<UInt64>(32, interval / 3);
   return (UInt64(interval) - margin) * 1000;
}

} // namespace resip
