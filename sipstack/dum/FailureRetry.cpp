/*
 * Works out the retry delay to offer the handler, then maps its reply to a RetryChoice.
 */
#include "sipstack/dum/FailureRetry.h"

#include <algorithm>

#include "sipstack/dum/ReadNumber.h"
#include "sipstack/dum/UserProfile.h"

namespace resip
{

int retryOfferSeconds(const SipMessage& failure, const UserProfile* profile)
{
   UInt32 retryAfter = 0;
   if (readNumber(failure, h_RetryAfter, retryAfter))
   {
      // Capped to fit an int: 4294967295 is offered as 2147483647, not as a negative number.
      return static_cast<int>(std::min<UInt32>(retryAfter, 0x7fffffff));
   }
   return profile ? profile->getDefaultRegistrationRetryTime() : 0;
}

RetryChoice retryChoiceFor(int handlerAnswer)
{
   // Starts as GiveUp, which a negative answer leaves unchanged.
   RetryChoice choice;
   if (handlerAnswer == 0)
   {
      choice.kind = RetryChoice::Now;
   }
   else if (handlerAnswer > 0)
   {
      choice.kind = RetryChoice::Later;
      choice.seconds = handlerAnswer;
   }
   return choice;
}

} // namespace resip
