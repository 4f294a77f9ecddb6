/*
 * Turns each subscription callback into one entry of the events list and answers the tests'
 * questions about it. The header's callbacks all end in record(), which takes what the tests need
 * out of the message; the other methods only read the list, in arrival order.
 */
#include "subscription_recorder.h"

#include <sstream>

namespace presence_test
{
namespace
{

// Indexed by SubEvent::Kind, so the order must match the enum: Terminated is 5 and picks
// "terminated".
const char* const kKindNames[] = {"new", "pending", "active", "extension", "retry", "terminated"};

std::string text(const resip::Data& d)
{
   return std::string(d.data(), d.size());
}

} // namespace

void SubscriptionRecorder::record(SubEvent::Kind kind, resip::ClientSubscriptionHandle h,
                                  const resip::SipMessage* msg)
{
   SubEvent e;
   e.kind = kind;
   e.handle = h;
   // Without a message the entry still goes in, with haveMessage false and code 0.
   if (msg != nullptr)
   {
      e.haveMessage = true;
      e.isRequest = msg->isRequest();
      if (msg->isResponse())
      {
         e.code = msg->header(resip::h_StatusLine).statusCode();
      }
      else
      {
         e.cseq = msg->header(resip::h_CSeq).sequence();
         if (msg->exists(resip::h_SubscriptionState))
         {
            std::ostringstream state;
            state << msg->header(resip::h_SubscriptionState);
            e.state = state.str();
         }
         e.body = text(msg->getBodyData());
      }
   }
   events.push_back(std::move(e));
}

int SubscriptionRecorder::count(SubEvent::Kind kind) const
{
   int n = 0;
   for (const auto& e : events) n += e.kind == kind ? 1 : 0;
   return n;
}

// Searches from the newest entry back. The pointer leads into events, so it may dangle once
// another callback is recorded; copy the entry to keep it.
const SubEvent* SubscriptionRecorder::last(SubEvent::Kind kind) const
{
   for (auto it = events.rbegin(); it != events.rend(); ++it)
   {
      if (it->kind == kind) return &*it;
   }
   return nullptr;
}

std::vector<const SubEvent*> SubscriptionRecorder::updates() const
{
   std::vector<const SubEvent*> found;
   for (const auto& e : events)
   {
      // New and Retry also carry a NOTIFY but go straight to record(), without acceptUpdate(), so
      // they don't count as updates.
      if (e.kind == SubEvent::Pending || e.kind == SubEvent::Active || e.kind == SubEvent::Extension)
      {
         found.push_back(&e);
      }
   }
   return found;
}

std::string SubscriptionRecorder::describe() const
{
   std::ostringstream s;
   for (const auto& e : events)
   {
      s << kKindNames[e.kind] << " cseq=" << e.cseq << " code=" << e.code << " state=[" << e.state << "] body="
        << e.body.size() << " bytes\n";
   }
   return s.str();
}

} // namespace presence_test
