#pragma once
// The transaction users of one stack and the delivery to them: a request
// from the wire goes to the first registered TU that wants it, notices of
// connections go to every TU registered for them, and a TU that asks to
// leave is taken out and told so.
//
// Threads: registerTransactionUser() and removeTransactionUserNow() from any
// thread (before or while the stack runs); everything else on the stack
// thread. The list is guarded by a mutex, and every delivery to a TU happens
// under it, so a TU taken out with removeTransactionUserNow() is never
// reached again and may be destroyed right after.

#include <memory>
#include <mutex>
#include <vector>

#include "sipstack/stack/TransactionUser.h"

namespace resip
{

class ConnectionCorrupted;
class ConnectionTerminated;
class SipMessage;

class TuSelector
{
public:
   TuSelector() = default;
   TuSelector(const TuSelector&) = delete;
   TuSelector& operator=(const TuSelector&) = delete;

   void registerTransactionUser(TransactionUser& tu);
   // Takes tu out and posts TransactionUserRemoved to it; a TU that is no
   // longer registered is left alone (it may be gone).
   void removeTransactionUser(TransactionUser* tu);
   // Takes tu out at once, without telling it (it is going away). Any
   // delivery still on its way is dropped.
   void removeTransactionUserNow(TransactionUser& tu);
   bool isRegistered(const TransactionUser* tu) const;

   // Hands msg (owned) to tu when tu is still registered; otherwise deletes
   // it and answers false.
   bool deliver(TransactionUser* tu, Message* msg);
   // A request from the wire to the first TU that takes it; false (msg
   // left with the caller) when none does.
   bool deliverToSelected(std::unique_ptr<SipMessage>& msg);
   bool haveTransactionUsers() const;


   // Logs "Sending " + brief + " to TUs" and posts a clone to every TU
   // registered for connection notices.
   void connectionCorrupted(const ConnectionCorrupted& notice);
   // Posts a clone to every TU registered for connection notices.
   void connectionTerminated(const ConnectionTerminated& notice);

private:
   void postToAllLocked(const Message& notice);

   mutable std::mutex mMutex;
   std::vector<TransactionUser*> mTus;
};

} // namespace resip
