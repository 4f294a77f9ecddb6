/*
 * Keeps pointers to transaction users it does not own, in order of registration, and posts
 * messages to them. Lookup and post happen under one hold of mMutex, so no user can leave in
 * between. The mutex is not recursive: isForMe(), post() and the other calls made under it must
 * not come back into this class.
 */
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
   std::lock_guard<std::mutex> lk(mMutex);
   // Only the pointer's value is compared until it is found in the list, as the object may no
   // longer exist.
   auto it = std::find(mTus.begin(), mTus.end(), tu);
   if (it == mTus.end())
   {
      // Already gone (taken out at once by its destructor): not ours to
      // touch any more.
      DebugLog(<< "TuSelector: removal of a transaction user that already left");
      return;
   }
   mTus.erase(it);
   DebugLog(<< "Removed transaction user " << tu->name());
   // Still under the lock, so removeTransactionUserNow() on another thread waits until this post
   // is done.
   tu->post(new TransactionUserMessage(TransactionUserMessage::TransactionUserRemoved, tu));
}

void TuSelector::removeTransactionUserNow(TransactionUser& tu)
{
   std::lock_guard<std::mutex> lk(mMutex);
   mTus.erase(std::remove(mTus.begin(), mTus.end(), &tu), mTus.end());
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

bool TuSelector::deliver(TransactionUser* tu, Message* msg)
{
   // Takes ownership before the lock, so a dropped message is deleted after the mutex is released.
   std::unique_ptr<Message> owned(msg);
   std::lock_guard<std::mutex> lk(mMutex);
   if (tu == nullptr || std::find(mTus.begin(), mTus.end(), tu) == mTus.end())
   {
      DebugLog(<< "TuSelector: transaction user gone, dropped " << owned->brief());
      return false;
   }
   tu->post(owned.release());
   return true;
}

bool TuSelector::deliverToSelected(std::unique_ptr<SipMessage>& msg)
{
   std::lock_guard<std::mutex> lk(mMutex);
   for (TransactionUser* tu : mTus)
   {
      if (tu->isForMe(*msg))
      {
         // On true msg is null, as the user now owns the message. Later users are not asked.
         tu->post(msg.release());
         return true;
      }
   }
   return false;
}

// The caller must hold mMutex. Each user gets its own clone to own, so notice stays with the
// caller.
void TuSelector::postToAllLocked(const Message& notice)
{
   for (TransactionUser* tu : mTus)
   {
      if (tu->isRegisteredForConnectionTermination())
      {
         tu->post(notice.clone());
      }
   }
}

void TuSelector::connectionCorrupted(const ConnectionCorrupted& notice)
{
   InfoLog(<< "Sending " << notice.brief() << " to TUs");
   std::lock_guard<std::mutex> lk(mMutex);
   postToAllLocked(notice);
}

void TuSelector::connectionTerminated(const ConnectionTerminated& notice)
{
   DebugLog(<< "Sending " << notice.brief() << " to TUs");
   std::lock_guard<std::mutex> lk(mMutex);
   postToAllLocked(notice);
}

} // namespace resip
