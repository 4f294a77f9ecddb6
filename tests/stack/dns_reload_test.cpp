// Reloading the resolver's name servers through the DNS stub's command
// queue: when it re-initialises, what the handler sees, and that queries
// after (and during) a reload use the new servers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "dns_responder.h"
#include "dns_test_support.h"

using namespace resip;
using dnstest::DnsResponder;
using dnstest::LogCapture;
using dnstest::RecordingHandler;
using dnstest::StackSide;

namespace
{

class CountingNotice : public AsyncProcessHandler
{
public:
   void handleProcessNotification() override
   {
      thread = std::this_thread::get_id();
      ++calls;
   }
   std::atomic<int> calls{0};
   std::thread::id thread;
};

// A host configuration file of our own, so the "host's servers" are known
// and never the machine's.
class HostConfig
{
public:
   HostConfig()
   {
      char dir[] = "/tmp/dns_reload_XXXXXX";
      if (::mkdtemp(dir) == nullptr)
      {
         throw std::runtime_error("no temp dir");
      }
      mDir = dir;
      mPath = mDir + "/resolv.conf";
   }
   ~HostConfig()
   {
      ::unlink(mPath.c_str());
      ::rmdir(mDir.c_str());
   }
   void write(const std::string& text)
   {
      std::ofstream(mPath, std::ios::trunc) << text;
   }
   DnsStub::Settings settings() const
   {
      DnsStub::Settings s = dnstest::testSettings();
      s.hostConfigPath = mPath.c_str();
      return s;
   }

private:
   std::string mDir;
   std::string mPath;
};

std::string
serversText(const AresDns& dns)
{
   std::ostringstream os;
   for (const GenericIPAddress& a : dns.getServers())
   {
      os << a << " ";
   }
   return os.str();
}

TEST(DnsReload, ExplicitListReinitialisesEvenWhenItEqualsTheCurrentOne)
{
   DnsResponder responder;
   responder.start();
   StackSide side(NameserverList{responder.address()});
   const AresDns& resolver = side.stub().getResolver();
   const unsigned int before = resolver.getGeneration();
   const std::string servers = serversText(resolver);
   LogCapture log;
   CountingNotice notice;

   // Asked from another thread: it only queues.
   std::thread dum([&] { side.stub().reloadDnsServers(&notice, NameserverList{responder.address()}); });
   dum.join();
   EXPECT_EQ(resolver.getGeneration(), before);
   EXPECT_EQ(notice.calls, 0);

   ASSERT_TRUE(side.runUntil([&] { return notice.calls > 0; }, 1000));
   side.runFor(30);
   EXPECT_EQ(notice.calls, 1);
   EXPECT_EQ(notice.thread, std::this_thread::get_id());
   EXPECT_EQ(resolver.getGeneration(), before + 1);
   EXPECT_EQ(serversText(resolver), servers);
   EXPECT_EQ(log.count("doReloadDnsServers changed:1"), 1);
   EXPECT_EQ(log.levelOf("doReloadDnsServers changed:1"), 1);
   // No host comparison for an explicit list.
   EXPECT_EQ(log.count(" No changes in DNS server list"), 0);
   EXPECT_EQ(log.count(" DNS server list changed"), 0);

   // IPv6 entries and ports survive the new channel. The request, made
   // while the stack thread sleeps in its poll, wakes it.
   sockaddr_in6 v6{};
   v6.sin6_family = AF_INET6;
   v6.sin6_addr = in6addr_loopback;
   v6.sin6_port = htons(5353);
   std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      side.stub().reloadDnsServers(&notice,
                                   NameserverList{GenericIPAddress(v6), responder.address()});
   });
   const std::uint64_t start = ResipClock::getTimeMs();
   side.turn(5000);
   late.join();
   EXPECT_LT(ResipClock::getTimeMs() - start, 2000u);
   ASSERT_TRUE(side.runUntil([&] { return notice.calls == 2; }, 1000));
   EXPECT_EQ(serversText(resolver),
             "[::1]:5353 127.0.0.1:" + std::to_string(responder.port()) + " ");
}

TEST(DnsReload, EmptyListComparesWithTheHostsServers)
{
   HostConfig host;
   host.write("nameserver 127.0.0.1\nnameserver ::1\n");
   StackSide side(NameserverList{}, host.settings());
   const AresDns& resolver = side.stub().getResolver();
   ASSERT_EQ(serversText(resolver), "127.0.0.1:0 [::1]:0 ");
   CountingNotice notice;

   // Unchanged: logged, left alone, and the handler still hears of it.
   {
      LogCapture log;
      const unsigned int before = resolver.getGeneration();
      side.stub().reloadDnsServers(&notice, NameserverList{});
      ASSERT_TRUE(side.runUntil([&] { return notice.calls == 1; }, 1000));
      EXPECT_EQ(resolver.getGeneration(), before);
      EXPECT_EQ(log.count(" No changes in DNS server list"), 1);
      EXPECT_EQ(log.levelOf(" No changes in DNS server list"), 2);
      EXPECT_EQ(log.count("doReloadDnsServers changed:0"), 1);
   }

   // The host's second server (an IPv6 one) changed: re-initialised from
   // the host's configuration.
   {
      LogCapture log;
      host.write("nameserver 127.0.0.1\nnameserver ::ffff:127.0.0.1\n");
      const unsigned int before = resolver.getGeneration();
      side.stub().reloadDnsServers(&notice, NameserverList{});
      ASSERT_TRUE(side.runUntil([&] { return notice.calls == 2; }, 1000));
      EXPECT_EQ(resolver.getGeneration(), before + 1);
      EXPECT_EQ(serversText(resolver), "127.0.0.1:0 [::ffff:127.0.0.1]:0 ");
      EXPECT_EQ(log.count(" DNS server list changed"), 1);
      EXPECT_EQ(log.levelOf(" DNS server list changed"), 2);
      EXPECT_EQ(log.count("doReloadDnsServers changed:1"), 1);
   }

   // Fewer servers is a change too.
   {
      LogCapture log;
      host.write("nameserver 127.0.0.1\n");
      side.stub().reloadDnsServers(&notice, NameserverList{});
      ASSERT_TRUE(side.runUntil([&] { return notice.calls == 3; }, 1000));
      EXPECT_EQ(serversText(resolver), "127.0.0.1:0 ");
      EXPECT_EQ(log.count(" DNS server list changed"), 1);
   }
}

TEST(DnsReload, ExplicitPortInUseDiffersFromTheHostsDefaultPort)
{
   DnsResponder responder;
   responder.start();
   HostConfig host;
   host.write("nameserver 127.0.0.1\n");
   StackSide side(NameserverList{responder.address()}, host.settings());
   const AresDns& resolver = side.stub().getResolver();
   LogCapture log;
   CountingNotice notice;

   // Same address, but the resolver asks another port than the host's 53:
   // the host's servers are not the ones in use.
   side.stub().reloadDnsServers(&notice, NameserverList{});
   ASSERT_TRUE(side.runUntil([&] { return notice.calls == 1; }, 1000));
   EXPECT_EQ(log.count(" DNS server list changed"), 1);
   EXPECT_EQ(serversText(resolver), "127.0.0.1:0 ");
}

TEST(DnsReload, WithoutHandlerItReloadsAndCallsNothing)
{
   DnsResponder first;
   DnsResponder second;
   first.start();
   second.start();
   StackSide side(NameserverList{first.address()});
   const AresDns& resolver = side.stub().getResolver();
   const unsigned int before = resolver.getGeneration();
   LogCapture log;

   side.stub().reloadDnsServers(nullptr, NameserverList{second.address()});
   ASSERT_TRUE(side.runUntil([&] { return resolver.getGeneration() == before + 1; }, 1000));
   ASSERT_EQ(resolver.getServers().size(), 1u);
   EXPECT_EQ(resolver.getServers().front().port(), second.port());
   EXPECT_EQ(log.count("doReloadDnsServers changed:1"), 1);

   // A request still queued when the stub goes away is dropped unrun.
   CountingNotice notice;
   {
      StackSide doomed(NameserverList{first.address()});
      doomed.stub().reloadDnsServers(&notice, NameserverList{second.address()});
   }
   EXPECT_EQ(notice.calls, 0);
}

TEST(DnsReload, LaterQueriesUseTheNewServers)
{
   DnsResponder responder;
   responder.addA("example.test", "127.0.0.51");
   responder.start();
   StackSide side(NameserverList{responder.address()});
   side.dns().addTransportType(UDP, V4);

   auto resolve = [&side] {
      auto result = side.dns().createDnsResult(nullptr);
      side.dns().lookup(result.get(), Uri("sip:example.test:5060"));
      return dnstest::drain(side, *result);
   };
   EXPECT_EQ(resolve(), std::vector<std::string>{"127.0.0.51:5060 UDP"});

   // The responder moves to another port with another answer.
   const int oldPort = responder.port();
   responder.stop();
   responder.clear();
   responder.addA("example.test", "127.0.0.52");
   responder.start();
   ASSERT_NE(responder.port(), oldPort);

   // Still on the old port: nothing answers there.
   EXPECT_TRUE(resolve().empty());

   CountingNotice notice;
   side.stub().reloadDnsServers(&notice, NameserverList{responder.address()});
   ASSERT_TRUE(side.runUntil([&] { return notice.calls == 1; }, 1000));
   EXPECT_EQ(resolve(), std::vector<std::string>{"127.0.0.52:5060 UDP"});
}

TEST(DnsReload, QueryInFlightIsReissuedOnTheNewChannel)
{
   DnsResponder silent;
   silent.addA("example.test", "127.0.0.60");
   silent.addA("dropped.test", "127.0.0.60");
   silent.setDelay("example.test", -1);
   silent.setDelay("dropped.test", -1);
   silent.start();
   DnsResponder answering;
   answering.addA("example.test", "127.0.0.61");
   answering.addA("dropped.test", "127.0.0.62");
   answering.start();

   // A long time-out: only the re-issued query can answer in time.
   DnsStub::Settings settings = dnstest::testSettings();
   settings.queryTimeoutMs = 3000;
   StackSide side(NameserverList{silent.address()}, settings);
   side.dns().addTransportType(UDP, V4);

   RecordingHandler handler;
   auto result = side.dns().createDnsResult(&handler);
   side.dns().lookup(result.get(), Uri("sip:example.test:5060"));
   // One that its owner gives up on before the reload: not re-issued.
   auto dropped = side.dns().createDnsResult(&handler);
   side.dns().lookup(dropped.get(), Uri("sip:dropped.test:5060"));
   ASSERT_TRUE(side.runUntil([&] {
      return silent.queries("example.test", DnsResponder::kA) > 0 &&
             silent.queries("dropped.test", DnsResponder::kA) > 0;
   }));
   dropped.reset();
   ASSERT_EQ(side.stub().getResolver().getInFlightCount(), 1u);

   side.stub().reloadDnsServers(nullptr, NameserverList{answering.address()});
   ASSERT_TRUE(side.runUntil([&] { return handler.calls == 1; }, 1500));
   EXPECT_EQ(result->available(), DnsResult::Available);
   EXPECT_EQ(result->next(), Tuple("127.0.0.61", 5060, UDP));
   EXPECT_EQ(answering.queries("example.test", DnsResponder::kA), 1);
   EXPECT_EQ(answering.queries("dropped.test", DnsResponder::kA), 0);
   EXPECT_EQ(side.stub().getResolver().getInFlightCount(), 0u);
}

} // namespace
