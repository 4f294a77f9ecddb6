// Timer sequences of the four transaction machines on a fake clock, over a
// datagram and a stream transport: retransmission schedules, time-outs,
// absorption of retransmissions and the clean-up timers.

#include <gtest/gtest.h>

#include "tests/stack/txn_support.h"

namespace
{

using namespace txn_test;
using resip::MethodTypes;
using resip::TransportType;

enum class Act
{
   TuRequest,    // the TU sends the row's request
   WireRequest,  // the peer sends the row's request (again)
   WireAck,      // the peer acknowledges our failure response
   WireResponse, // the peer answers our request with code
   TuResponse    // the TU answers the peer's request with code
};

// The time is absolute, in milliseconds of the fake clock. Steps must be in ascending order,
// because advanceTo sets the clock to the given time even if that is earlier. The code matters
// only for the two response acts.
struct Step
{
   std::uint64_t at;
   Act act;
   int code = 0;
};

struct TimerCase
{
   const char* name;
   MethodTypes method;
   TransportType transport;
   std::vector<Step> steps;
   // The complete log, and its order counts within one millisecond too: the ACK goes out before
   // the 486 reaches the TU, and the 408 comes before the end. A step that leaves no line was
   // absorbed, such as the second 200 to OPTIONS at 700 or the INVITE repeated at 900 after the
   // 200.
   std::vector<std::string> expected;
};

// "<t> <what>" for each t.
std::vector<std::string> at(std::initializer_list<std::uint64_t> times, const std::string& what)
{
   std::vector<std::string> out;
   for (auto t : times)
   {
      out.push_back(std::to_string(t) + ' ' + what);
   }
   return out;
}

// Concatenates without sorting, so the parts must be given in the order the events happen.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
   std::vector<std::string> out;
   for (const auto& p : parts)
   {
      out.insert(out.end(), p.begin(), p.end());
   }
   return out;
}

const std::vector<TimerCase>& cases()
{
   using resip::INVITE;
   using resip::OPTIONS;
   using resip::TCP;
   using resip::UDP;
   // Resends double from 500 ms: an INVITE goes out again at 500, 500 + 1000 = 1500, 3500, 7500,
   // 15500 and 31500, and the next would fall after the time-out at 32000. For OPTIONS and for
   // failure responses the gap stops growing at 4000, so 7500 is followed by 11500. A provisional
   // answer to OPTIONS makes the gap 4000 once the pending resend has fired: 1500, then 5500. Over
   // TCP nothing is resent, yet the time-out still runs. Clean-up counts from the deciding
   // message: a 486 received at 2000 ends at 34000, an ACK at 1200 ends at 6200.
   static const std::vector<TimerCase> table = {
      {"InviteClientUdpNoAnswer", INVITE, UDP, {{0, Act::TuRequest}},
       join({at({0}, "send INVITE"), at({500, 1500, 3500, 7500, 15500, 31500}, "send INVITE re"),
             at({32000}, "tu 408 INVITE"), at({32000}, "end client INVITE")})},
      {"InviteClientTcpNoAnswer", INVITE, TCP, {{0, Act::TuRequest}},
       {"0 send INVITE", "32000 tu 408 INVITE", "32000 end client INVITE"}},
      {"InviteClientUdpRingingThenBusy", INVITE, UDP,
       {{0, Act::TuRequest}, {700, Act::WireResponse, 180}, {2000, Act::WireResponse, 486},
        {2100, Act::WireResponse, 486}},
       {"0 send INVITE", "500 send INVITE re", "700 tu 180 INVITE", "2000 send ACK",
        "2000 tu 486 INVITE", "2100 send ACK re", "34000 end client INVITE"}},
      {"InviteClientTcpBusy", INVITE, TCP, {{0, Act::TuRequest}, {100, Act::WireResponse, 486}},
       {"0 send INVITE", "100 send ACK", "100 tu 486 INVITE", "100 end client INVITE"}},
      {"InviteClientUdpAcceptedPassesEvery2xx", INVITE, UDP,
       {{0, Act::TuRequest}, {300, Act::WireResponse, 200}, {800, Act::WireResponse, 200}},
       {"0 send INVITE", "300 tu 200 INVITE", "800 tu 200 INVITE", "32300 end client INVITE"}},
      {"NonInviteClientUdpNoAnswer", OPTIONS, UDP, {{0, Act::TuRequest}},
       join({at({0}, "send OPTIONS"),
             at({500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500},
                "send OPTIONS re"),
             at({32000}, "tu 408 OPTIONS"), at({32000}, "end client OPTIONS")})},
      {"NonInviteClientUdpProceedingRetransmitsAtT2", OPTIONS, UDP,
       {{0, Act::TuRequest}, {700, Act::WireResponse, 100}},
       join({at({0}, "send OPTIONS"), at({500}, "send OPTIONS re"), at({700}, "tu 100 OPTIONS"),
             at({1500, 5500, 9500, 13500, 17500, 21500, 25500, 29500}, "send OPTIONS re"),
             at({32000}, "tu 408 OPTIONS"), at({32000}, "end client OPTIONS")})},
      {"NonInviteClientUdpFinalAbsorbsRetransmission", OPTIONS, UDP,
       {{0, Act::TuRequest}, {600, Act::WireResponse, 200}, {700, Act::WireResponse, 200}},
       {"0 send OPTIONS", "500 send OPTIONS re", "600 tu 200 OPTIONS", "5600 end client OPTIONS"}},
      {"NonInviteClientTcpFinal", OPTIONS, TCP,
       {{0, Act::TuRequest}, {600, Act::WireResponse, 200}},
       {"0 send OPTIONS", "600 tu 200 OPTIONS", "600 end client OPTIONS"}},
      {"NonInviteClientTcpNoAnswer", OPTIONS, TCP, {{0, Act::TuRequest}},
       {"0 send OPTIONS", "32000 tu 408 OPTIONS", "32000 end client OPTIONS"}},
      {"InviteServerUdpFailureWithoutAck", INVITE, UDP,
       {{0, Act::WireRequest}, {100, Act::TuResponse, 486}},
       join({at({0}, "tu INVITE"), at({100}, "send 486 INVITE"),
             at({600, 1600, 3600, 7600, 11600, 15600, 19600, 23600, 27600, 31600},
                "send 486 INVITE re"),
             at({32100}, "end server INVITE")})},
      {"InviteServerTcpFailureWithoutAck", INVITE, TCP,
       {{0, Act::WireRequest}, {100, Act::TuResponse, 486}},
       {"0 tu INVITE", "100 send 486 INVITE", "32100 end server INVITE"}},
      {"InviteServerUdpTryingFailureAck", INVITE, UDP,
       {{0, Act::WireRequest}, {1000, Act::TuResponse, 486}, {1200, Act::WireAck},
        {1300, Act::WireAck}, {1400, Act::WireRequest}},
       {"0 tu INVITE", "200 send 100 INVITE", "1000 send 486 INVITE", "6200 end server INVITE"}},
      {"InviteServerTcpFailureAck", INVITE, TCP,
       {{0, Act::WireRequest}, {100, Act::TuResponse, 486}, {150, Act::WireAck}},
       {"0 tu INVITE", "100 send 486 INVITE", "150 end server INVITE"}},
      {"InviteServerUdpEarlyRetransmissionGetsTryingAtOnce", INVITE, UDP,
       {{0, Act::WireRequest}, {150, Act::WireRequest}, {500, Act::TuResponse, 200}},
       {"0 tu INVITE", "150 send 100 INVITE", "500 send 200 INVITE", "32500 end server INVITE"}},
      {"InviteServerUdpAcceptedAbsorbsInvite", INVITE, UDP,
       {{0, Act::WireRequest}, {100, Act::TuResponse, 180}, {300, Act::WireRequest},
        {400, Act::TuResponse, 200}, {900, Act::WireRequest}, {1000, Act::TuResponse, 200}},
       {"0 tu INVITE", "100 send 180 INVITE", "300 send 180 INVITE re", "400 send 200 INVITE",
        "1000 send 200 INVITE", "32400 end server INVITE"}},
      {"NonInviteServerUdp", OPTIONS, UDP,
       {{0, Act::WireRequest}, {100, Act::WireRequest}, {200, Act::TuResponse, 200},
        {300, Act::WireRequest}, {400, Act::TuResponse, 500}},
       {"0 tu OPTIONS", "200 send 200 OPTIONS", "300 send 200 OPTIONS re",
        "32200 end server OPTIONS"}},
      {"NonInviteServerUdpProvisional", OPTIONS, UDP,
       {{0, Act::WireRequest}, {100, Act::TuResponse, 100}, {200, Act::WireRequest},
        {300, Act::TuResponse, 200}},
       {"0 tu OPTIONS", "100 send 100 OPTIONS", "200 send 100 OPTIONS re", "300 send 200 OPTIONS",
        "32300 end server OPTIONS"}},
      {"NonInviteServerTcp", OPTIONS, TCP, {{0, Act::WireRequest}, {200, Act::TuResponse, 200}},
       {"0 tu OPTIONS", "200 send 200 OPTIONS", "200 end server OPTIONS"}},
   };
   return table;
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const TimerCase& c, std::ostream* os)
{
   *os << c.name;
}

class TransactionTimerSequence : public ::testing::TestWithParam<TimerCase>
{
};

// Plays the row's steps against a fresh map and compares the whole log. Timers due up to a step
// fire inside advanceTo at their own times, before the step acts, so a resend due at 500 is logged
// as 500 even when the next step is at 700.
TEST_P(TransactionTimerSequence, FollowsTheSchedule)
{
   const TimerCase& c = GetParam();
   TxnHarness h;
   // The originals stay here and the map gets clones, since later answers are built from them. A
   // WireResponse step therefore needs an earlier TuRequest, and a TuResponse step an earlier
   // WireRequest.
   std::unique_ptr<resip::SipMessage> ours;   // our request as the TU sent it
   std::unique_ptr<resip::SipMessage> theirs; // the peer's request as it arrived
   for (const Step& step : c.steps)
   {
      h.advanceTo(step.at);
      switch (step.act)
      {
         case Act::TuRequest:
            ours = tuRequest(c.method, "ours", c.transport);
            h.map.handleFromTu(std::unique_ptr<resip::SipMessage>(ours->clone()));
            break;
         case Act::WireRequest:
            // Made once, so that a repeat is the same message and can be matched as a
            // retransmission.
            if (!theirs)
            {
               theirs = wireRequest(c.method, "theirs", c.transport);
            }
            h.map.handleFromWire(std::unique_ptr<resip::SipMessage>(theirs->clone()));
            break;
         case Act::WireAck:
            // Uses the branch of the INVITE, which lets the map tie the ACK to that transaction.
            h.map.handleFromWire(wireRequest(resip::ACK, "theirs", c.transport));
            break;
         case Act::WireResponse:
            h.map.handleFromWire(wireResponse(*ours, step.code, c.transport));
            break;
         case Act::TuResponse:
            h.map.handleFromTu(resip::Helper::makeResponse(*theirs, step.code));
            break;
      }
   }
   // The latest end in the table is 34000, so a stray timer or send has ample time to show up as
   // an extra line.
   h.advanceTo(120000);
   EXPECT_EQ(h.sink.events, c.expected);
   // The end events alone would not show an entry left behind in the map.
   EXPECT_EQ(h.map.clientCount() + h.map.serverCount(), 0u);
   // Every send of a transaction goes to its peer on the transport it came by.
   for (const resip::Tuple& target : h.sink.targets)
   {
      EXPECT_EQ(target, peer(c.transport));
   }
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Machines, TransactionTimerSequence, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
