#pragma once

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
      Later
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

} // namespace resip
