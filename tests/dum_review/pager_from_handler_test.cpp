// A page sent from inside the result of the previous one goes out once:
// the usage must not send it a second time when the result returns.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/dum_review/review_node.h"
#include "tests/support/FreePort.h"
#include "tests/support/RawSipPeer.h"

using namespace std::chrono_literals;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipResponseTo;

TEST(PagerFromHandler, APageSentFromTheResultGoesOutOnce)
{
   dum_review::ReviewNode node;
   // Set before the first page goes out, because the handler reads and clears it on the DUM thread
   // as soon as the result arrives.
   node.handlers().pageAgainOnce = true;
   const std::uint16_t port = tovrin::test::freeLoopbackPort();
   ASSERT_NE(port, 0);
   RawSipPeer server(PeerTransport::Udp);
   ASSERT_TRUE(server.listenOn(port));
   node.run([&](resip::DialogUsageManager& dum) {
      resip::ClientPagerMessageHandle pager = dum.makePagerMessage(
         resip::NameAddr(resip::Data("<sip:bob@127.0.0.1:") + resip::Data(port) + ">"),
         node.profile);
      ASSERT_TRUE(pager.isValid());
      pager->page(std::make_unique<resip::PlainContents>(resip::Data("first")));
   });

   std::vector<std::string> bodies;
   const auto until = std::chrono::steady_clock::now() + 2s;
   // The loop runs for the full two seconds instead of stopping at the second MESSAGE, so a third
   // one would still be caught.
   while (std::chrono::steady_clock::now() < until)
   {
      const std::string req = server.receive(100ms);
      if (req.compare(0, 8, "MESSAGE ") == 0)
      {
         bodies.push_back(req.substr(req.find("\r\n\r\n") + 4));
         // This 200 triggers onSuccess, which records it and sends "again" through the same
         // handle; answering that one ends the usage.
         server.send(sipResponseTo(req, 200, "OK"));
      }
   }
   EXPECT_EQ(bodies, (std::vector<std::string>{"first", "again"}));
   // Two results for two pages: a page sent twice and answered twice would raise this count as
   // well.
   EXPECT_EQ(node.outcomes.count(node.outcomes.pager), 2u);
   EXPECT_TRUE(dum_review::waitUntil([&] { return node.dialogSets() == 0; }));
}
