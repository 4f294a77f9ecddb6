/*
 * Feeds a TU's fifo by two routes: one exempt from the depth limit, one that applies the caller's
 * depth rule and can refuse.
 */
#include "sipstack/stack/TransactionUser.h"

#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

namespace resip
{

TransactionUser::TransactionUser(RegistrationForConnectionTermination reg, std::size_t maxFifoSize)
   : mFifo(maxFifoSize),
     mRegisteredForConnectionTermination(reg == RegisterForConnectionTermination)
{
}

TransactionUser::~TransactionUser() = default;

void TransactionUser::post(Message* msg)
{
   mFifo.add(msg, TimeLimitFifo<Message>::InternalElement);
}

bool TransactionUser::postToTransactionUser(Message* msg,
                                            TimeLimitFifo<Message>::DepthUsage usage)
{
   if (!msg)
   {
      return false;
   }
   if (!mFifo.add(msg, usage))
   {
      // Ownership passed to this method with the call, so a refused message is deleted here and
      // the caller must not touch it again.
      delete msg;
      return false;
   }
   return true;
}

bool TransactionUser::isForMe(const SipMessage&) const
{
   return true;
}

} // namespace resip
