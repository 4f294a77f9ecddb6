#pragma once
// A receiver of what the stack delivers: SIP requests and responses,
// connection notices, delayed application messages and completions. The
// stack (and anyone else) hands it messages through its fifo; the TU reads
// the fifo on its own thread.
//
// Threads: post() and postToTransactionUser() from any thread; the fifo is
// read by the TU's own thread; the registration flags are fixed at
// construction and read by the stack thread.

#include "sipstack/rutil/Data.h"
#include "sipstack/rutil/Fifo.h"
#include "sipstack/stack/Message.h"

namespace resip
{

class SipMessage;

class TransactionUser
{
public:
   enum RegistrationForConnectionTermination
   {
      RegisterForConnectionTermination,
      DoNotRegisterForConnectionTermination
   };

   virtual ~TransactionUser();
   TransactionUser(const TransactionUser&) = delete;
   TransactionUser& operator=(const TransactionUser&) = delete;

   // Internal post: never refused by the fifo's limit. Takes ownership.
   void post(Message* msg);
   // Post with an explicit depth rule; false (and the message deleted)
   // when the fifo refuses it.
   bool postToTransactionUser(Message* msg, TimeLimitFifo<Message>::DepthUsage usage);

   // Whether a request from the wire is this TU's. Default: every request.
   virtual bool isForMe(const SipMessage& msg) const;
   // For log lines.
   virtual const Data& name() const = 0;

   bool isRegisteredForConnectionTermination() const noexcept
   {
      return mRegisteredForConnectionTermination;
   }

   TimeLimitFifo<Message>& getFifo() noexcept { return mFifo; }
   // Readers of the TU's own thread.
   std::size_t size() const { return mFifo.size(); }
   bool messageAvailable() const { return mFifo.messageAvailable(); }

protected:
   // maxFifoSize 0: no limit.
   explicit TransactionUser(
      RegistrationForConnectionTermination reg = RegisterForConnectionTermination,
      std::size_t maxFifoSize = 0);

   TimeLimitFifo<Message> mFifo;

private:
   const bool mRegisteredForConnectionTermination;
};

} // namespace resip
