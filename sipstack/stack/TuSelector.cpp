#include "sipstack/stack/TuSelector.h"

#include <algorithm>

#include "sipstack/stack/ConnectionCorrupted.h"
#include "sipstack/stack/ConnectionTerminated.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/TransactionUserMessage.h"
#include "stackext/Log.h"

namespace resip
{

void TuSelector::registerTransactionUser(TransactionUser& tu)
{
   std::lock_guard<std::mutex> lk(mMutex);
   if (std::find(mTus.begin(), mTus.end(), &tu) == mTus.end())
   {
      mTus.push_back(&tu);
   }
}

void TuSelector::removeTransactionUser(TransactionUser* tu)
{
   if (!tu)
   {
      return;
   }
   {
      std::lock_guard<std::mutex> lk(mMutex);
      mTus.erase(std::remove(mTus.begin(), mTus.end(), tu), mTus.end());
   }
   DebugLog(<< "Removed transaction user " << tu->name());
   tu->post(new TransactionUserMessage(TransactionUserMessage::TransactionUserRemoved, tu));
}

bool TuSelector::isRegistered(const TransactionUser* tu) const
{
   std::lock_guard<std::mutex> lk(mMutex);
   return std::find(mTus.begin(), mTus.end(), tu) != mTus.end();
}

bool TuSelector::haveTransactionUsers() const
{
   std::lock_guard<std::mutex> lk(mMutex);
   return !mTus.empty();
}

std::vector<TransactionUser*> TuSelector::snapshot() const
{
   std::lock_guard<std::mutex> lk(mMutex);
   return mTus;
}

TransactionUser* TuSelector::selectTransactionUser(const SipMessage& msg) const
{
   for (TransactionUser* tu : snapshot())
   {
      if (tu->isForMe(msg))
      {
         return tu;
      }
   }
   return nullptr;
}

void TuSelector::connectionCorrupted(const ConnectionCorrupted& notice)
{
   InfoLog(<< "Sending " << notice.brief() << " to TUs");
   for (TransactionUser* tu : snapshot())
   {
      if (tu->isRegisteredForConnectionTermination())
      {
         tu->post(notice.clone());
      }
   }
}

void TuSelector::connectionTerminated(const ConnectionTerminated& notice)
{
   DebugLog(<< "Sending " << notice.brief() << " to TUs");
   for (TransactionUser* tu : snapshot())
   {
      if (tu->isRegisteredForConnectionTermination())
      {
         tu->post(notice.clone());
      }
   }
}

} // namespace resip
