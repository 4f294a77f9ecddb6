/*
 * Sends queued message bodies one at a time, reusing a single request object for them. page()
 * queues a body and starts sending only when nothing is in flight; a final answer in dispatch()
 * takes that body off the queue, informs the handler and sends the next one, after a failure too.
 */
#include "sipstack/dum/ClientPagerMessage.h"

#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/ClientPagerMessageHandler.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "stackext/Log.h"

#include <exception>

namespace resip
{

// The dialog set must already have its creator here, since the creator's last request becomes the
// one that carries the pages.
ClientPagerMessage::ClientPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet)
   : NonDialogUsage(dum, dialogSet), mRequest(dialogSet.getCreator()->getLastRequest())
{
}

ClientPagerMessage::~ClientPagerMessage() = default;

SipMessage& ClientPagerMessage::getMessageRequest() { return *mRequest; }

void ClientPagerMessage::page(std::unique_ptr<Contents> contents)
{
   if (!contents)
   {
      ErrLog(<< "ClientPagerMessage::page: no contents; nothing sent");
      return;
   }
   mQueue.push_back(std::move(contents));
   if (!mInFlight)
   {
      sendNext();
   }
}

void ClientPagerMessage::sendNext()
{
   if (mQueue.empty())
   {
      return;
   }
   // The first page keeps the CSeq and branch the request already has; starting at CSeq 1, three
   // pages go out as 1, 2 and 3.
   if (!mFirst)
   {
      // Every page is a transaction of its own.
      mRequest->header(h_CSeq).sequence()++;
      mRequest->header(h_Vias).front().param(p_branch) = Helper::computeUniqueBranch();
   }
   mFirst = false;
   // The body stays at the front of the queue until its final answer, so that dispatch() can hand
   // it back through onFailure.
   mRequest->setContents(mQueue.front().get());
   mInFlight = true;
   send(mRequest);
}

void ClientPagerMessage::dispatch(const SipMessage& msg)
{
   if (!msg.isResponse())
   {
      return;
   }
   const int code = msg.header(h_StatusLine).statusCode();
   if (code < 200)
   {
      return;
   }
   // Cleared before the handler runs, so a page() made inside it sends at once: with B still
   // queued, paging C there sends B and leaves C waiting.
   mInFlight = false;
   std::unique_ptr<Contents> sent;
   if (!mQueue.empty())
   {
      sent = std::move(mQueue.front());
      mQueue.pop_front();
   }
   ClientPagerMessageHandle self = getHandle();
   ClientPagerMessageHandler* handler = mDum.getClientPagerMessageHandler();
   if (handler == nullptr)
   {
      DebugLog(<< "ClientPagerMessage: no handler; " << code << " dropped");
   }
   else
   {
      try
      {
         if (code < 300)
         {
            handler->onSuccess(self, msg);
         }
         else
         {
            handler->onFailure(self, msg, std::move(sent));
         }
      }
      catch (const std::exception& e)
      {
         // The next page still goes out.
         ErrLog(<< "ClientPagerMessage: handler threw: " << e.what());
      }
   }
   // The handler may have ended the usage, or paged again (that page is
   // in flight already).
   if (self.isValid() && !mInFlight)
   {
      sendNext();
   }
}

void ClientPagerMessage::dispatch(const DumTimeout&) {}

void ClientPagerMessage::end() { destroy(); }

} // namespace resip
