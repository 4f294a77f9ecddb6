// The requests of an invite session other than INVITE and BYE: our INFOs
// and MESSAGEs (one queue, one in flight), the peer's INFOs, MESSAGEs and
// REFERs (answered by the application, one at a time, in order), and the
// REFERs we send.
//
// The peer's requests that come while the application still holds one are
// held, not refused: RFC 6086 lets the peer send its next INFO once the
// previous got an answer, and ours is only late, so a refusal would lose a
// DTMF key the peer meant to send. They go to the handler in order once
// the one before is answered; when the session ends, what is left gets 487.
//
// Threads: the DUM thread only.

#include "sipstack/dum/InviteSession.h"

#include "sipstack/dum/ClientSubscription.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/HandlerCall.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/ServerSubscription.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/rutil/BaseException.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/Token.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

const char* const kUsage = "InviteSession";

// The peer's requests held while the application answers an earlier one;
// past this the peer is asked to retry.
const std::size_t kMaxHeldRequests = 100;

bool isReferNoSub(const SipMessage& refer)
{
   return refer.exists(h_ReferSub) && isEqualNoCase(refer.header(h_ReferSub).value(), Data("false"));
}

int codeOf(const SipMessage& response) { return response.header(h_StatusLine).statusCode(); }

// How many header lines of the given type the message carries (a header
// defined as single can still come twice from the wire).
int countHeaderLines(const SipMessage& msg, Headers::Type type)
{
   const Data text = Data::from(msg);
   int count = 0;
   std::size_t pos = 0;
   bool first = true;
   while (pos < text.size())
   {
      std::size_t end = pos;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n')
      {
         ++end;
      }
      if (end == pos)
      {
         break; // the empty line before the body
      }
      if (!first && text[pos] != ' ' && text[pos] != '\t')
      {
         std::size_t colon = pos;
         while (colon < end && text[colon] != ':')
         {
            ++colon;
         }
         std::size_t nameEnd = colon;
         while (nameEnd > pos && (text[nameEnd - 1] == ' ' || text[nameEnd - 1] == '\t'))
         {
            --nameEnd;
         }
         if (colon < end && Headers::getType(text.data() + pos, nameEnd - pos) == type)
         {
            ++count;
         }
      }
      first = false;
      pos = end;
      if (pos < text.size() && text[pos] == '\r')
      {
         ++pos;
      }
      if (pos < text.size() && text[pos] == '\n')
      {
         ++pos;
      }
   }
   return count;
}

} // namespace

// --- ours -----------------------------------------------------------------

void InviteSession::info(const Contents& contents) { queueNit(INFO, contents); }

void InviteSession::message(const Contents& contents) { queueNit(MESSAGE, contents); }

void InviteSession::queueNit(MethodTypes method, const Contents& contents)
{
   if (mState == ByeSent || mState == Terminated || mState == Cancelling)
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": " << getMethodName(method)
                 << " refused, the session is ending");
      return;
   }
   if (mState == Early && isClient())
   {
      // The answers in an early dialog of ours belong to the INVITE.
      WarningLog(<< "InviteSession " << mDialog.getId() << ": " << getMethodName(method)
                 << " refused before the call is answered");
      return;
   }
   if (mNitQueue.size() >= kMaxQueuedNits)
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": " << getMethodName(method)
                 << " refused, " << mNitQueue.size() << " requests already wait");
      return;
   }
   mNitQueue.emplace_back(method, std::shared_ptr<Contents>(contents.clone()));
   sendNextNit();
}

void InviteSession::sendNextNit()
{
   if (mNitInFlight || mNitQueue.empty())
   {
      return;
   }
   if (mState == ByeSent || mState == Terminated)
   {
      InfoLog(<< "InviteSession " << mDialog.getId() << ": " << mNitQueue.size()
              << " queued requests dropped, the session is ending");
      mNitQueue.clear();
      return;
   }
   auto next = mNitQueue.front();
   mNitQueue.pop_front();
   auto request = std::make_shared<SipMessage>();
   mDialog.makeRequest(*request, next.first);
   request->setContents(next.second.get());
   mNitInFlight = request;
   mLastSentNit = request;
   send(request);
}

void InviteSession::dispatchNitResponse(const SipMessage& response)
{
   const MethodTypes method = response.header(h_CSeq).method();
   if (method == REFER)
   {
      dispatchReferResponse(response);
      return;
   }
   const int code = codeOf(response);
   if (!mNitInFlight || mNitInFlight->method() != method ||
       mNitInFlight->header(h_CSeq).sequence() != response.header(h_CSeq).sequence())
   {
      DebugLog(<< "InviteSession " << mDialog.getId() << ": answer to no request of ours: "
               << response.brief());
      return;
   }
   if (code < 200)
   {
      return;
   }
   mNitInFlight.reset();
   const InviteSessionHandle self = getSessionHandle();
   const bool ok = code < 300;
   if (method == INFO)
   {
      callHandler(kUsage, ok ? "onInfoSuccess" : "onInfoFailure", [&] {
         ok ? handler().onInfoSuccess(self, response) : handler().onInfoFailure(self, response);
      });
   }
   else
   {
      callHandler(kUsage, ok ? "onMessageSuccess" : "onMessageFailure", [&] {
         ok ? handler().onMessageSuccess(self, response)
            : handler().onMessageFailure(self, response);
      });
   }
   if (!self.isValid())
   {
      return;
   }
   if (code == 481 || code == 408)
   {
      // The dialog is gone at the peer (or cannot be reached).
      InfoLog(<< "InviteSession " << mDialog.getId() << ": " << code << " to our "
              << getMethodName(method) << ", ending the session");
      mNitQueue.clear();
      end();
      return;
   }
   sendNextNit();
}

void InviteSession::refer(const NameAddr& referTo, bool referSub)
{
   if (!isConnected())
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": REFER refused, the call is not "
                 << "connected");
      return;
   }
   auto request = std::make_shared<SipMessage>();
   mDialog.makeRequest(*request, REFER);
   request->header(h_ReferTo) = referTo;
   if (!referSub)
   {
      request->header(h_ReferSub).value() = "false";
      // Our Supported list stays what the profile advertises, with
      // norefersub added.
      SharedPtr<UserProfile> profile = getUserProfile();
      if (profile && profile->isAdvertisedCapability(Headers::Supported) &&
          mDum.getMasterProfile())
      {
         for (const Token& t : mDum.getMasterProfile()->getSupportedOptionTags())
         {
            request->header(h_Supporteds).push_back(t);
         }
      }
      bool listed = false;
      for (const Token& t : request->header(h_Supporteds))
      {
         listed = listed || isEqualNoCase(t.value(), Data("norefersub"));
      }
      if (!listed)
      {
         request->header(h_Supporteds).push_back(Token(Data("norefersub")));
      }
   }
   mRefersInFlight.push_back(request);
   send(request);
}

void InviteSession::refer(const NameAddr& referTo, InviteSessionHandle sessionToReplace,
                          bool referSub)
{
   if (!sessionToReplace.isValid())
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": REFER with Replaces refused, the "
                 << "session to replace is gone");
      return;
   }
   // The target sees that dialog from the other end: its to-tag is the tag
   // of our peer there, its from-tag ours.
   const DialogId& other = sessionToReplace->getDialog().getId();
   NameAddr target(referTo);
   target.uri().setEmbeddedHeader("Replaces", other.getCallId() + ";to-tag=" +
                                                 other.getRemoteTag() +
                                                 ";from-tag=" + other.getLocalTag());
   refer(target, referSub);
}

void InviteSession::dispatchReferResponse(const SipMessage& response)
{
   const int code = codeOf(response);
   const UInt32 cseq = response.header(h_CSeq).sequence();
   auto it = mRefersInFlight.begin();
   while (it != mRefersInFlight.end() && (*it)->header(h_CSeq).sequence() != cseq)
   {
      ++it;
   }
   if (it == mRefersInFlight.end())
   {
      DebugLog(<< "InviteSession " << mDialog.getId() << ": answer to no REFER of ours: "
               << response.brief());
      return;
   }
   if (code < 200)
   {
      return;
   }
   const SharedPtr<SipMessage> refer = *it;
   mRefersInFlight.erase(it);
   const InviteSessionHandle self = getSessionHandle();
   if (code >= 300)
   {
      callHandler(kUsage, "onReferRejected", [&] { handler().onReferRejected(self, response); });
      if (self.isValid() && (code == 481 || code == 408))
      {
         InfoLog(<< "InviteSession " << mDialog.getId() << ": " << code
                 << " to our REFER, ending the session");
         end();
      }
      return;
   }
   // The subscription that waits for this REFER's NOTIFYs (each REFER has
   // its own, named by the CSeq the accepted REFER went with): made now
   // unless a NOTIFY overtook this answer and made it already.
   ClientSubscriptionHandle sub;
   const bool noSubscription = isReferNoSub(*refer) || isReferNoSub(response);
   if (!noSubscription && mDum.getClientSubscriptionHandler("refer") != nullptr)
   {
      sub = mDialog.referSubscription(cseq)->getHandle();
   }
   callHandler(kUsage, "onReferAccepted",
               [&] { handler().onReferAccepted(self, sub, response); });
}

// --- the peer's -------------------------------------------------------------

void InviteSession::dispatchNitRequest(const SipMessage& request)
{
   if (mState == ByeSent || mState == Terminated || mState == Cancelling)
   {
      SipMessage answer;
      mDialog.makeResponse(answer, request, 481);
      mDum.sendResponse(answer);
      return;
   }
   if (mReceivedNits.size() >= kMaxHeldRequests)
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": " << mReceivedNits.size()
                 << " requests wait for the application; " << request.brief()
                 << " asked to retry");
      SipMessage answer;
      mDialog.makeResponse(answer, request, 500);
      answer.header(h_RetryAfter).value() = 1;
      mDum.sendResponse(answer);
      return;
   }
   mReceivedNits.push_back(std::make_shared<SipMessage>(request));
   deliverReceivedNits();
}

void InviteSession::dispatchReferRequest(const SipMessage& refer)
{
   auto answerWith = [&](int code, const char* reason) {
      SipMessage answer;
      mDialog.makeResponse(answer, refer, code);
      if (reason != nullptr)
      {
         answer.header(h_StatusLine).reason() = reason;
      }
      mDum.sendResponse(answer);
   };
   if (mState == ByeSent || mState == Terminated || mState == Cancelling)
   {
      answerWith(481, nullptr);
      return;
   }
   if (!isConnected() && mState != WaitingForAck)
   {
      answerWith(403, "REFER before the call is answered");
      return;
   }
   const int referTos = countHeaderLines(refer, Headers::ReferTo);
   if (referTos != 1)
   {
      InfoLog(<< "InviteSession " << mDialog.getId() << ": REFER with " << referTos
              << " Refer-To headers refused");
      answerWith(400, referTos == 0 ? "Missing Refer-To header" : "More than one Refer-To header");
      return;
   }
   try
   {
      // Read now, so an unreadable one is refused here, not in the handler.
      refer.header(h_ReferTo).uri();
      if (refer.exists(h_ReferSub))
      {
         refer.header(h_ReferSub).value();
      }
   }
   catch (const BaseException& e)
   {
      InfoLog(<< "InviteSession " << mDialog.getId() << ": unreadable REFER: " << e.what());
      answerWith(400, "Bad Refer-To header");
      return;
   }
   if (isReferNoSub(refer))
   {
      // Answered like an INFO: the application calls acceptReferNoSub or
      // rejectNIT, in order with the other requests it holds.
      dispatchNitRequest(refer);
      return;
   }
   std::size_t waiting = 0;
   for (ServerSubscription* other : mDialog.getServerSubscriptions())
   {
      waiting += other->getEventType() == "refer" && !other->isAccepted() ? 1 : 0;
   }
   if (waiting >= kMaxHeldRequests)
   {
      WarningLog(<< "InviteSession " << mDialog.getId() << ": " << waiting
                 << " REFERs wait for the application; " << refer.brief() << " asked to retry");
      SipMessage answer;
      mDialog.makeResponse(answer, refer, 500);
      answer.header(h_RetryAfter).value() = 1;
      mDum.sendResponse(answer);
      return;
   }
   ServerSubscription* sub = ServerSubscription::createInDialogRefer(mDum, mDialog, refer);
   const ServerSubscriptionHandle subHandle = sub->getHandle();
   const InviteSessionHandle self = getSessionHandle();
   const bool handled =
      callHandler(kUsage, "onRefer", [&] { handler().onRefer(self, subHandle, refer); });
   if (!handled && subHandle.isValid() && !subHandle->isAccepted())
   {
      // A handler that threw before answering leaves no REFER waiting.
      subHandle->send(subHandle->reject(500));
   }
}

void InviteSession::deliverReceivedNits()
{
   if (mDeliveringNits)
   {
      // The loop below, further up the stack, takes the next one.
      return;
   }
   mDeliveringNits = true;
   const InviteSessionHandle self = getSessionHandle();
   while (!mReceivedNits.empty() && !mReceivedNitDelivered)
   {
      const SharedPtr<SipMessage> request = mReceivedNits.front();
      mReceivedNitDelivered = true;
      bool handled = true;
      switch (request->method())
      {
      case INFO:
         handled = callHandler(kUsage, "onInfo", [&] { handler().onInfo(self, *request); });
         break;
      case MESSAGE:
         handled = callHandler(kUsage, "onMessage", [&] { handler().onMessage(self, *request); });
         break;
      default:
         handled =
            callHandler(kUsage, "onReferNoSub", [&] { handler().onReferNoSub(self, *request); });
         break;
      }
      if (!self.isValid())
      {
         // The session went inside the handler (its end answered the rest).
         return;
      }
      if (!handled && mReceivedNitDelivered && !mReceivedNits.empty() &&
          mReceivedNits.front() == request)
      {
         // A handler that threw before answering leaves nothing waiting.
         answerReceivedNit(500, nullptr);
      }
   }
   mDeliveringNits = false;
}

void InviteSession::answerReceivedNit(int statusCode, const Contents* contents)
{
   const SharedPtr<SipMessage> request = mReceivedNits.front();
   mReceivedNits.pop_front();
   mReceivedNitDelivered = false;
   SipMessage answer;
   mDialog.makeResponse(answer, *request, statusCode);
   if (contents != nullptr)
   {
      answer.setContents(contents);
   }
   mDum.sendResponse(answer);
   deliverReceivedNits();
}

void InviteSession::acceptNIT(int statusCode, const Contents* contents)
{
   if (mReceivedNits.empty() || !mReceivedNitDelivered)
   {
      ErrLog(<< "InviteSession " << mDialog.getId() << ": acceptNIT with no request to answer");
      return;
   }
   if (statusCode < 200 || statusCode >= 300)
   {
      ErrLog(<< "InviteSession " << mDialog.getId() << ": acceptNIT with " << statusCode
             << " answers 200 instead");
      statusCode = 200;
   }
   answerReceivedNit(statusCode, contents);
}

void InviteSession::rejectNIT(int statusCode)
{
   if (mReceivedNits.empty() || !mReceivedNitDelivered)
   {
      ErrLog(<< "InviteSession " << mDialog.getId() << ": rejectNIT with no request to answer");
      return;
   }
   if (statusCode < 300 || statusCode > 699)
   {
      ErrLog(<< "InviteSession " << mDialog.getId() << ": rejectNIT with " << statusCode
             << " answers 488 instead");
      statusCode = 488;
   }
   answerReceivedNit(statusCode, nullptr);
}

void InviteSession::acceptReferNoSub(int statusCode)
{
   if (mReceivedNits.empty() || !mReceivedNitDelivered ||
       mReceivedNits.front()->method() != REFER)
   {
      ErrLog(<< "InviteSession " << mDialog.getId()
             << ": acceptReferNoSub with no REFER to answer");
      return;
   }
   if (statusCode < 200 || statusCode >= 300)
   {
      ErrLog(<< "InviteSession " << mDialog.getId() << ": acceptReferNoSub with " << statusCode
             << " answers 202 instead");
      statusCode = 202;
   }
   answerReceivedNit(statusCode, nullptr);
}

void InviteSession::answerPendingNits()
{
   mDeliveringNits = true; // nothing more goes to the handler
   while (!mReceivedNits.empty())
   {
      SipMessage answer;
      mDialog.makeResponse(answer, *mReceivedNits.front(), 487);
      mReceivedNits.pop_front();
      mDum.sendResponse(answer);
   }
   mReceivedNitDelivered = false;
   // A REFER the application never answered would keep the dialog for
   // ever: it is refused with the session. Accepted ones live on, they
   // still report the INVITE they asked for.
   std::vector<ServerSubscriptionHandle> unanswered;
   for (ServerSubscription* sub : mDialog.getServerSubscriptions())
   {
      if (sub->getEventType() == "refer" && !sub->isAccepted())
      {
         unanswered.push_back(sub->getHandle());
      }
   }
   for (const ServerSubscriptionHandle& sub : unanswered)
   {
      if (sub.isValid())
      {
         sub->end();
      }
   }
   if (!mNitQueue.empty())
   {
      InfoLog(<< "InviteSession " << mDialog.getId() << ": " << mNitQueue.size()
              << " queued requests dropped with the session");
      mNitQueue.clear();
   }
}

} // namespace resip
