#pragma once
// The transaction users of one stack and the delivery to them: a request
// from the wire goes to the first registered TU that wants it, notices of
// connections go to every TU registered for them, and a TU that asks to
// leave is taken out and told so.
//
// Threads: registerTransactionUser() from any thread (before or while the
// stack runs); everything else on the stack thread. The list is guarded by
// a mutex because of the former.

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
   // Takes tu out and posts TransactionUserRemoved to it; a TU that is not
   // registered is only told.
   void removeTransactionUser(TransactionUser* tu);
   bool isRegistered(const TransactionUser* tu) const;
   bool haveTransactionUsers() const;

   // The first TU that takes msg; null when none does.
   TransactionUser* selectTransactionUser(const SipMessage& msg) const;

   // Logs "Sending " + brief + " to TUs" and posts a clone to every TU
   // registered for connection notices.
   void connectionCorrupted(const ConnectionCorrupted& notice);
   // Posts a clone to every TU registered for connection notices.
   void connectionTerminated(const ConnectionTerminated& notice);

private:
   std::vector<TransactionUser*> snapshot() const;

   mutable std::mutex mMutex;
   std::vector<TransactionUser*> mTus;
};

} // namespace resip
