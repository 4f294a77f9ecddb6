#pragma once

#include "sipstack/dum/HandlerCall.h"

namespace resip
{

class SipMessage;
class UserProfile;

// What a usage does after a failure answer, from the handler's reply to
// onRequestRetry: a negative reply gives up, 0 retries at once, n retries
// in n seconds.
struct RetryChoice
{
   enum Kind
   {
      GiveUp,
      Now,
      Later,
      // A handler callback moved the usage on (sent, ended or finished it).
      Handled
   };
   Kind kind = GiveUp;
   int seconds = 0;
};

// The delay offered to the handler: the answer's Retry-After, else the
// profile's default retry time, else 0.
int retryOfferSeconds(const SipMessage& failure, const UserProfile* profile);

RetryChoice retryChoiceFor(int handlerAnswer);

// Offers the handler a delay and turns its reply into a choice. `ask` gets
// the offered seconds and returns the handler's reply (negative when it
// threw or has none).
template <class Ask>
RetryChoice chooseRetry(const SipMessage& failure, const UserProfile* profile, Ask&& ask)
{
   return retryChoiceFor(ask(retryOfferSeconds(failure, profile)));
}

// The whole decision after a failure answer: tells the handler (onFailure),
// gives up when the usage was ended or has no handler, else asks it when to
// retry. `stillWaiting()` is false once a callback moved the usage on;
// `ended()` says whether the application ended it meanwhile.
template <class Handler, class Handle, class ProfileOf, class StillWaiting, class Ended>
RetryChoice decideAfterFailure(const char* usage, const SipMessage& failure, Handler* h,
                               const Handle& handle, ProfileOf&& profileOf,
                               StillWaiting&& stillWaiting, Ended&& ended)
{
   RetryChoice handled;
   handled.kind = RetryChoice::Handled;
   if (h)
   {
      callHandler(usage, "onFailure", [&] { h->onFailure(handle, failure); });
   }
   if (!stillWaiting())
   {
      return handled;
   }
   if (ended() || !h)
   {
      return RetryChoice();
   }
   const auto profile = profileOf();
   const RetryChoice choice = chooseRetry(failure, profile.get(), [&](int offer) {
      int answer = -1;
      callHandler(usage, "onRequestRetry",
                  [&] { answer = h->onRequestRetry(handle, offer, failure); });
      return answer;
   });
   if (!stillWaiting())
   {
      return handled;
   }
   return ended() ? RetryChoice() : choice;
}

} // namespace resip
