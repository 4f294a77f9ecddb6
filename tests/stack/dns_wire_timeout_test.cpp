// A UDP target that never answers: once the transaction times out the
// request goes to the next DNS target, and the TU sees only the answer.
// Runs the stack's parts on the test thread with short transaction timers.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "sipstack/rutil/Socket.h"
#include "sipstack/stack/TransactionController.h"
#include "sipstack/stack/TransportSelector.h"
#include "sipstack/stack/TuSelector.h"
#include "sipstack/stack/UdpTransport.h"
#include "tests/stack/dns_responder.h"
#include "tests/stack/dns_test_support.h"
#include "tests/stack/dns_wire_support.h"

using namespace resip;
using dnstest::DnsResponder;

namespace
{

TEST(DnsWireTimeout, ASilentUdpTargetIsLeftForTheNext)
{
   DnsResponder responder;
   responder.start();

   // The silent target: a bound UDP socket nobody reads.
   const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
   sockaddr_in sa{};
   sa.sin_family = AF_INET;
   sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
   socklen_t len = sizeof(sa);
   ::getsockname(silent, reinterpret_cast<sockaddr*>(&sa), &len);
   const int silentPort = ntohs(sa.sin_port);
   sipstack_test::StackNode server("server");
   const int livePort = server.add(UDP, 1)->port();
   server.start();

   responder.addName("quiet.test");
   responder.addSrv("_sip._udp.quiet.test", 0, 0, silentPort, "host.quiet.test");
   responder.addSrv("_sip._udp.quiet.test", 10, 0, livePort, "host.quiet.test");
   responder.addA("host.quiet.test", "127.0.0.1");

   dnstest::StackSide side(NameserverList{responder.address()});
   auto pollGrp = FdPollGrp::create();
   TransportSelector selector(&side.dns(), pollGrp.get());
   TuSelector tus;
   TransactionTimerSettings timers;
   timers.T1 = 10; // the transaction gives up after 640 ms
   TransactionController controller(selector, tus, nullptr, SystemTimerClock::instance(),
                                    timers);
   auto udp = std::make_unique<UdpTransport>(controller.getStateMacFifo(), 0, V4,
                                             Data("127.0.0.1"));
   udp->setKey(11);
   selector.addTransport(std::move(udp));
   sipstack_test::TestTu tu("client");
   tus.registerTransactionUser(tu);

   controller.send(dnswire::makeOptions("sip:b@quiet.test"), &tu);
   std::unique_ptr<SipMessage> request;
   ASSERT_TRUE(side.runUntil(
      [&] {
         pollGrp->waitAndProcess(0);
         selector.process();
         controller.process();
         if (!request)
         {
            request = server.tu.takeRequest(OPTIONS, 5);
            if (request)
            {
               server.stack->send(sipstack_test::makeResponse(*request, 200), &server.tu);
            }
         }
         return tu.settle(5) > 0;
      },
      6000));
   auto answer = tu.takeResponse(200, OPTIONS, 1);
   ASSERT_TRUE(answer);
   EXPECT_TRUE(side.dns().isBlacklisted(Tuple(Data("127.0.0.1"), silentPort, UDP)));
   EXPECT_FALSE(tu.takeResponse(408, OPTIONS, 1));
   // The transports feed the controller's fifo: they go first.
   selector.removeTransport(11);
   selector.process();
   server.stop();
   responder.stop();
   ::close(silent);
}

} // namespace
