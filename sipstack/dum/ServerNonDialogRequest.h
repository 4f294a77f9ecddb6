#pragma once
// A request from the wire held outside any dialog until the application
// answers it (a MESSAGE, or an OPTIONS, NOTIFY, REFER, INFO, ...). It keeps
// the request, builds answers to it, sends them, and goes away after the
// final one. A handler that throws, or an end() before any answer, gets the
// request answered 500, so it never holds its dialog set for ever. Each kind
// of request only says which handler it goes to.
//
// Threads: the DUM thread only.

#include "sipstack/dum/NonDialogUsage.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

class ServerNonDialogRequest : public NonDialogUsage
{
public:
   const SipMessage& getRequest() const noexcept { return mRequest; }

   // Answers built for sending (nothing leaves before send()).
   SharedPtr<SipMessage> accept(int statusCode = 200);
   SharedPtr<SipMessage> reject(int statusCode);
   // Sends a final answer (and ends the usage) or a provisional one.
   void send(SharedPtr<SipMessage> response);

   void dispatch(const SipMessage& msg) override;
   void dispatch(const DumTimeout& timeout) override;
   // Without an answer yet, answers 500 first.
   void end() override;

protected:
   // logName starts the usage's log lines; it must outlive the usage.
   ServerNonDialogRequest(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request,
                          const char* logName);
   ~ServerNonDialogRequest() override;

   // Gives msg to the application's handler for this kind of request; false
   // when there is none, and the request is refused with 405.
   virtual bool deliverToHandler(const SipMessage& msg) = 0;

private:
   const char* mLogName;
   SipMessage mRequest;
   bool mAnswered = false;
};

} // namespace resip
