#pragma once
// A transaction map on a fake clock: the sink records every send, TU
// delivery and end of transaction as one line "<ms> <what>", and its timer
// queue feeds the map when the test moves the clock.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sipstack/rutil/Tuple.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/TimerMessage.h"
#include "sipstack/stack/TimerQueue.h"
#include "sipstack/stack/TransactionMap.h"

namespace txn_test
{

class FakeClock : public resip::TimerClock
{
public:
   std::uint64_t nowMs() const override { return now; }
   std::uint64_t now = 0;
};

// "INVITE", "180 INVITE".
inline std::string describe(const resip::SipMessage& msg)
{
   std::ostringstream os;
   if (msg.isResponse())
   {
      os << msg.header(resip::h_StatusLine).statusCode() << ' ';
   }
   os << resip::getMethodName(msg.method());
   return os.str();
}

class RecordingSink : public resip::TransactionSink
{
public:
   explicit RecordingSink(FakeClock& clock) : clock(clock), timers(clock) {}

   void sendToWire(resip::SipMessage& msg, const resip::Tuple& target, const resip::Data& key,
                   bool isRetransmission) override
   {
      record("send " + describe(msg) + (isRetransmission ? " re" : ""));
      sent.emplace_back(msg.clone());
      targets.push_back(target);
      keys.push_back(key);
      if (resolveTo && target.getType() == resip::UNKNOWN_TRANSPORT && map && !key.empty())
      {
         map->handleTargetResolved(key, *resolveTo);
      }
   }
   void deliverToTu(std::unique_ptr<resip::SipMessage> msg) override
   {
      record("tu " + describe(*msg));
      tu.push_back(std::move(msg));
   }
   void addTimer(resip::TransactionTimer::Type type, const resip::Data& key, bool isClient,
                 std::uint32_t ms) override
   {
      timers.add(ms, resip::TimerMessage(key, isClient, type, ms));
   }
   void transactionTerminated(const resip::Data&, bool isClient, resip::MethodTypes method) override
   {
      record(std::string("end ") + (isClient ? "client " : "server ") +
             resip::getMethodName(method).c_str());
   }

   void record(const std::string& what) { events.push_back(std::to_string(clock.now) + ' ' + what); }

   // The last message sent with this description ("CANCEL", "486 INVITE").
   const resip::SipMessage* lastSent(const std::string& what) const
   {
      for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      {
         if (describe(**it) == what)
         {
            return it->get();
         }
      }
      return nullptr;
   }

   FakeClock& clock;
   resip::TimerQueue<resip::TimerMessage> timers;
   resip::TransactionMap* map = nullptr;
   // When set, a send to an unresolved target resolves it on the spot.
   std::optional<resip::Tuple> resolveTo;
   std::vector<std::string> events;
   std::vector<std::unique_ptr<resip::SipMessage>> sent;
   std::vector<resip::Tuple> targets;
   std::vector<resip::Data> keys;
   std::vector<std::unique_ptr<resip::SipMessage>> tu;
};

inline resip::Tuple peer(resip::TransportType type)
{
   resip::Tuple t("127.0.0.1", 5070, type);
   t.setTransportKey(7);
   return t;
}

// A request as text; branch without the magic cookie.
inline std::string requestText(resip::MethodTypes method, const std::string& branch,
                               resip::TransportType type = resip::UDP)
{
   const std::string name = resip::getMethodName(method).c_str();
   return name + " sip:bob@127.0.0.1:5070 SIP/2.0\r\n" + "Via: SIP/2.0/" +
          resip::toData(type).c_str() + " 127.0.0.1:5060;branch=z9hG4bK" + branch +
          ";rport\r\n"
          "Max-Forwards: 70\r\n"
          "To: <sip:bob@127.0.0.1>\r\n"
          "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
          "Call-ID: call-" + branch + "\r\n" + "CSeq: 1 " + name + "\r\n" +
          "Content-Length: 0\r\n\r\n";
}

// What the TU sends: destination set to the peer (type UNKNOWN for "not resolved").
inline std::unique_ptr<resip::SipMessage> tuRequest(resip::MethodTypes method,
                                                    const std::string& branch,
                                                    resip::TransportType type)
{
   std::unique_ptr<resip::SipMessage> msg(
      resip::SipMessage::make(resip::Data(requestText(method, branch, type).c_str()), false));
   if (type != resip::UNKNOWN_TRANSPORT)
   {
      msg->setDestination(peer(type));
   }
   return msg;
}

// What a transport hands over: from the wire, source set.
inline std::unique_ptr<resip::SipMessage> wireRequest(resip::MethodTypes method,
                                                      const std::string& branch,
                                                      resip::TransportType type)
{
   std::unique_ptr<resip::SipMessage> msg(
      resip::SipMessage::make(resip::Data(requestText(method, branch, type).c_str()), true));
   msg->setSource(peer(type));
   return msg;
}

// The peer's answer to a request we sent.
inline std::unique_ptr<resip::SipMessage> wireResponse(const resip::SipMessage& request, int code,
                                                       resip::TransportType type)
{
   std::unique_ptr<resip::SipMessage> reply(resip::SipMessage::make(
      resip::Data::from(*resip::Helper::makeResponse(request, code)), true));
   reply->setSource(peer(type));
   return reply;
}

class TxnHarness
{
public:
   TxnHarness() { sink.map = &map; }

   // Moves the clock to t, firing every timer due on the way at its own time.
   void advanceTo(std::uint64_t t)
   {
      for (;;)
      {
         const std::uint64_t wait = sink.timers.msTillNextTimer();
         if (wait == resip::TimerQueue<resip::TimerMessage>::NoTimer || clock.now + wait > t)
         {
            break;
         }
         clock.now += wait;
         sink.timers.process([this](resip::TimerMessage&& m) { map.handleTimer(m); });
      }
      clock.now = t;
   }

   FakeClock clock;
   RecordingSink sink{clock};
   resip::TransactionMap map{sink};
};

} // namespace txn_test
