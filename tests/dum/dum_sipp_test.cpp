// The DUM against SIPp scenarios on 127.0.0.1: MESSAGE, OPTIONS and an
// out-of-dialog NOTIFY coming in (SIPp fails its run unless the answer code
// is exactly the one expected, and for OPTIONS unless Allow and Supported
// are there), MESSAGE going out answered 200 or 500, and a 302 followed
// (or declined) through the redirect handler, checked on SIPp's trace.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/ClientPagerMessage.h"
#include "sipstack/dum/ClientPagerMessageHandler.h"
#include "sipstack/dum/OutOfDialogHandler.h"
#include "sipstack/dum/RedirectHandler.h"
#include "sipstack/dum/ServerOutOfDialogReq.h"
#include "sipstack/dum/ServerPagerMessage.h"
#include "sipstack/dum/ServerPagerMessageHandler.h"
#include "sipstack/stack/PlainContents.h"
#include "tests/dum/dum_node.h"
#include "tests/dum/dum_sipp_scenarios.h"
#include "tests/support/SippRunner.h"

using namespace std::chrono_literals;
using namespace resip;
using namespace dum_test;
using tovrin::test::PeerTransport;
using tovrin::test::SippOptions;
using tovrin::test::SippRunner;

namespace
{

// What a handler saw of one request, held by value so that the test can compare it after the
// handler has returned.
struct Arrival
{
   MethodTypes method;
   TransportType transport;
   Data event;
   Data body;
};

// Shared by both receiving handlers, so one set of checks fits MESSAGE, OPTIONS and NOTIFY. The
// transport is taken from the request's source, which shows whether SIPp really came in over UDP
// or TCP.
Arrival arrivalOf(const SipMessage& request)
{
   // exists() is asked first because the MESSAGE and OPTIONS rows send no Event header; for them
   // the field becomes Data::Empty.
   return {request.method(), request.getSource().getType(),
           request.exists(h_Event) ? request.header(h_Event).value() : Data::Empty,
           request.getBodyData()};
}

// Accepts or refuses MESSAGE as told.
class PagerReceiver : public ServerPagerMessageHandler
{
public:
   // Records before answering, so once SIPp has its final answer the arrival is already in the
   // recorder. With refuse set the sender gets 500, otherwise whatever accept() builds, which the
   // accepting rows expect to be 200.
   void onMessageArrived(ServerPagerMessageHandle h, const SipMessage& message) override
   {
      arrivals.add(arrivalOf(message));
      h->send(refuse ? h->reject(500) : h->accept());
   }
   // Must be set before SIPp starts, so that the first MESSAGE already meets the chosen behaviour.
   bool refuse = false;
   Recorder<Arrival> arrivals;
};

// The standard answer for OPTIONS; anything else (NOTIFY) is accepted.
class OodReceiver : public OutOfDialogHandler
{
public:
   void onSuccess(ClientOutOfDialogReqHandle, const SipMessage&) override {}
   void onFailure(ClientOutOfDialogReqHandle, const SipMessage&) override {}
   void onReceivedRequest(ServerOutOfDialogReqHandle h, const SipMessage& request) override
   {
      arrivals.add(arrivalOf(request));
      // The Allow and Supported headers that the OPTIONS rows demand have to come from
      // answerOptions(); accept() serves the NOTIFY row.
      h->send(request.method() == OPTIONS ? h->answerOptions() : h->accept());
   }
   Recorder<Arrival> arrivals;
};

// The final outcome of one page. undelivered holds the text handed back on failure, so a test can
// tell that the caller got its message back.
struct PagerResult
{
   bool success;
   int code;
   Data undelivered;
};

// Ends the usage after its answer, as the conversation layer does.
class PagerSender : public ClientPagerMessageHandler
{
public:
   void onSuccess(ClientPagerMessageHandle h, const SipMessage& status) override
   {
      results.add({true, status.header(h_StatusLine).statusCode(), Data::Empty});
      h->end();
   }
   void onFailure(ClientPagerMessageHandle h, const SipMessage& status,
                  std::unique_ptr<Contents> contents) override
   {
      // The cast gives null for null contents and for contents that are not plain text. "(none)"
      // is stored then, which cannot be mistaken for the "hello sipp" the failing cases expect.
      // The text is copied because contents is destroyed once the callback is over.
      auto* text = dynamic_cast<PlainContents*>(contents.get());
      results.add({false, status.header(h_StatusLine).statusCode(),
                   text ? text->text() : Data("(none)")});
      h->end();
   }
   Recorder<PagerResult> results;
};

// The target about to be tried, read from the request line, where a retry carries the chosen
// Contact.
struct NextTarget
{
   Uri requestUri;
};

// Records both steps of a redirect: the response that came in and the request prepared for the
// next target. The second callback's return value decides whether that request goes out.
class Redirects : public RedirectHandler
{
public:
   void onRedirectReceived(AppDialogSetHandle, const SipMessage& response) override
   {
      received.add(response.header(h_StatusLine).statusCode());
   }
   bool onTryingNextTarget(AppDialogSetHandle, const SipMessage& request) override
   {
      // Recorded before the decision is returned, so a declined target counts as tried too; the
      // declining test expects one entry here.
      tried.add({request.header(h_RequestLine).uri()});
      return follow;
   }
   bool follow = true;
   Recorder<int> received;
   Recorder<NextTarget> tried;
};

// One DUM node reachable over UDP and TCP, recorders as its handlers, and at most one SIPp server.
// GoogleTest builds a new fixture object for each test, so recorders start empty and the refuse
// and follow flags start at their defaults.
class DumSippTest : public ::testing::Test
{
protected:
   DumSippTest()
   {
      // Asks for port 0 and keeps the port the transport reports, because the TCP rows must give
      // SIPp a real number to connect to.
      tcpPort = node.stack->addTransport(TCP, 0, V4, false, "127.0.0.1")->port();
      // A default MasterProfile allows OPTIONS but neither MESSAGE nor NOTIFY, so both are added,
      // and text/plain with them as the type of the MESSAGE bodies.
      node.profile->addSupportedMethod(MESSAGE);
      node.profile->addSupportedMethod(NOTIFY);
      node.profile->addSupportedMimeType(MESSAGE, Mime("text", "plain"));
      // The default list of option tags is empty, and the OPTIONS rows need a Supported header
      // with a visible value in it.
      node.profile->addSupportedOptionTag(Token("timer"));
      node.profile->setDefaultFrom(node.aor("me"));
      // The DUM is handed the addresses of fixture members. They are set here, before SetUp starts
      // the node, so no request can arrive without its handler.
      node.dum->setServerPagerMessageHandler(&pagerIn);
      node.dum->setClientPagerMessageHandler(&pagerOut);
      node.dum->addOutOfDialogHandler(OPTIONS, &ood);
      node.dum->addOutOfDialogHandler(NOTIFY, &ood);
      node.dum->setRedirectHandler(&redirects);
   }

   void SetUp() override
   {
      // GTEST_SKIP returns from SetUp and keeps the test body from running, so without SIPp the
      // node is not started at all.
      if (!SippRunner::available())
      {
         GTEST_SKIP() << "sipp is not installed";
      }
      node.start();
   }

   // A SIPp UAS running xml, listening on UDP.
   SippRunner& startServer(const std::string& xml)
   {
      SippOptions options;
      options.scenarioXml = xml;
      options.timeoutSeconds = 8;
      sipp = std::make_unique<SippRunner>(options);
      // EXPECT is used because ASSERT needs a function returning void. After a failure the test
      // therefore goes on, and later waits report it again with SIPp's diagnostics.
      EXPECT_TRUE(sipp->start()) << sipp->error();
      // Without this wait the page could leave before SIPp listens.
      EXPECT_TRUE(sipp->waitListening()) << sipp->diagnostics();
      return *sipp;
   }

   // Pages "hello sipp" to user at the SIPp UAS.
   void page(const char* user)
   {
      node.run([&] {
         const NameAddr target(Data("<sip:") + user + "@127.0.0.1:" + Data(sipp->port()) + ">");
         ClientPagerMessageHandle pager = node.dum->makePagerMessage(target, node.profile);
         ASSERT_TRUE(pager.isValid());
         pager->page(std::make_unique<PlainContents>(Data("hello sipp")));
      });
   }

   DumNode node;
   int tcpPort = 0;
   PagerReceiver pagerIn;
   PagerSender pagerOut;
   OodReceiver ood;
   Redirects redirects;
   std::unique_ptr<SippRunner> sipp;
};

// --- requests from a SIPp UAC ---

struct IncomingCase
{
   const char* name;
   PeerTransport transport;
   const char* method;
   std::vector<std::string> headers;
   const char* body;
   bool refuse;    // the MESSAGE handler refuses
   int expected;   // the only answer code SIPp accepts
   std::vector<std::string> answerMustHave;
};

// GoogleTest finds this function through the argument's namespace and prints the row's name
// instead of the struct's raw bytes.
void PrintTo(const IncomingCase& c, std::ostream* os) { *os << c.name; }

// Stands above the table because the NOTIFY row copies it, and globals of one file are initialised
// from top to bottom.
const std::vector<std::string> kNotify = {"Event: message-summary",
                                          "Subscription-State: active;expires=60"};

// MESSAGE runs over both transports and with both handler decisions. Headers are demanded for
// OPTIONS alone, as the other rows are judged by their answer code.
const IncomingCase incomingCases[] = {
   {"MessageAcceptedUdp", PeerTransport::Udp, "MESSAGE", {}, "hi dum", false, 200, {}},
   {"MessageAcceptedTcp", PeerTransport::Tcp, "MESSAGE", {}, "hi dum", false, 200, {}},
   {"MessageRefusedUdp", PeerTransport::Udp, "MESSAGE", {}, "hi dum", true, 500, {}},
   {"MessageRefusedTcp", PeerTransport::Tcp, "MESSAGE", {}, "hi dum", true, 500, {}},
   {"OptionsUdp", PeerTransport::Udp, "OPTIONS", {}, "", false, 200, {"Allow", "Supported"}},
   {"OptionsTcp", PeerTransport::Tcp, "OPTIONS", {}, "", false, 200, {"Allow", "Supported"}},
   {"NotifyWithoutSubscription", PeerTransport::Udp, "NOTIFY", kNotify, "", false, 200, {}},
};

class DumSippIncomingTest : public DumSippTest, public ::testing::WithParamInterface<IncomingCase>
{
};

TEST_P(DumSippIncomingTest, SippGetsTheExpectedAnswer)
{
   const IncomingCase& c = GetParam();
   // Comes before uac.start(), as the handler reads it when the MESSAGE arrives.
   pagerIn.refuse = c.refuse;
   const bool tcp = c.transport == PeerTransport::Tcp;

   SippOptions options;
   options.scenarioXml =
      dum_sipp::requestScenario(c.method, c.headers, c.body, c.expected, c.answerMustHave);
   options.transport = c.transport;
   // The two transports listen on different ports, so the wrong choice here would leave SIPp
   // without an answer.
   options.remote = "127.0.0.1:" + std::to_string(tcp ? tcpPort : node.port);
   options.timeoutSeconds = 8;
   SippRunner uac(options);
   ASSERT_TRUE(uac.start()) << uac.error();
   // The 10 seconds outlast the 8 given to SIPp, so SIPp can reach its own limit and exit with a
   // report before this wait gives up.
   EXPECT_EQ(uac.waitExit(10s), 0) << uac.diagnostics();

   const bool message = std::string(c.method) == "MESSAGE";
   // MESSAGE goes to the pager handler, while OPTIONS and NOTIFY go to the out-of-dialog handler;
   // the last check makes sure the other one stayed silent.
   const Recorder<Arrival>& arrivals = message ? pagerIn.arrivals : ood.arrivals;
   // ASSERT, because front() on an empty list would be undefined.
   ASSERT_TRUE(arrivals.waitForSize(1, 2000));
   const Arrival a = arrivals.items().front();
   EXPECT_EQ(getMethodName(a.method), Data(c.method));
   EXPECT_EQ(a.transport, tcp ? TCP : UDP);
   // SIPp ends the body with the scenario's line break.
   Data body = a.body;
   // For a MESSAGE row "hi dum" arrives with a line break behind it, and trim() takes that off
   // before the comparison.
   EXPECT_EQ(body.trim(), Data(c.body));
   if (a.method == NOTIFY)
   {
      EXPECT_EQ(a.event, "message-summary");
   }
   // One request, one handler call: retransmissions are absorbed.
   EXPECT_EQ(arrivals.size(), 1u);
   EXPECT_EQ((message ? ood.arrivals : pagerIn.arrivals).size(), 0u);
}

// The row name becomes the end of the test name, as in
// Incoming/DumSippIncomingTest.SippGetsTheExpectedAnswer/OptionsUdp. Names must therefore be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Incoming, DumSippIncomingTest, ::testing::ValuesIn(incomingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- MESSAGE to a SIPp UAS ---

struct OutgoingCase
{
   const char* name;
   int code;
   bool success;
   const char* undelivered; // contents onFailure hands back
};

void PrintTo(const OutgoingCase& c, std::ostream* os) { *os << c.name; }

// One row for each callback: 200 must end in onSuccess, and 500 in onFailure with the paged text
// handed back.
const OutgoingCase outgoingCases[] = {
   {"Accepted", 200, true, ""},
   {"Refused", 500, false, "hello sipp"},
};

class DumSippOutgoingTest : public DumSippTest, public ::testing::WithParamInterface<OutgoingCase>
{
};

TEST_P(DumSippOutgoingTest, AnswerReachesThePagerHandler)
{
   const OutgoingCase& c = GetParam();
   startServer(dum_sipp::pagerAnswerScenario(c.code));
   page("service");

   ASSERT_TRUE(pagerOut.results.waitForSize(1)) << sipp->diagnostics();
   const PagerResult r = pagerOut.results.items().front();
   EXPECT_EQ(r.success, c.success);
   EXPECT_EQ(r.code, c.code);
   EXPECT_EQ(r.undelivered, Data(c.undelivered));
   // Exit code 0 means SIPp went through its whole scenario. The trace is read after this wait,
   // when SIPp has finished with it.
   EXPECT_EQ(sipp->waitExit(5s), 0) << sipp->diagnostics();
   EXPECT_EQ(dum_sipp::receivedRequests(sipp->messageTrace(), MESSAGE).size(), 1u);
   // Checked again at the end, since a second callback could come after the first result was seen.
   EXPECT_EQ(pagerOut.results.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Outgoing, DumSippOutgoingTest, ::testing::ValuesIn(outgoingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- 302 from a SIPp UAS ---

TEST_F(DumSippTest, RedirectIsFollowedToTheBestContactInTheSameSet)
{
   startServer(dum_sipp::redirectScenario(true));
   page("service");

   ASSERT_TRUE(pagerOut.results.waitForSize(1)) << sipp->diagnostics();
   // The pager handler sees the outcome of the retry; the 302 before it must not show up as a
   // failure of its own.
   const PagerResult r = pagerOut.results.items().front();
   EXPECT_TRUE(r.success);
   EXPECT_EQ(r.code, 200);
   EXPECT_EQ(sipp->waitExit(5s), 0) << sipp->diagnostics();

   ASSERT_EQ(redirects.received.items(), std::vector<int>{302});
   // The 302 offers two Contacts, but the first one tried answers 200, so the second must stay
   // untouched.
   ASSERT_EQ(redirects.tried.size(), 1u);
   const NextTarget next = redirects.tried.items().front();
   // "best" is listed second in the Contact header, so this passes through its q of 0.9 against
   // 0.4 and not through list order.
   EXPECT_EQ(next.requestUri.user(), "best");
   EXPECT_EQ(next.requestUri.port(), sipp->port());

   const auto sent = dum_sipp::receivedRequests(sipp->messageTrace(), MESSAGE);
   // receivedRequests gives one entry per CSeq, so repeats of the same MESSAGE over UDP do not
   // count and two entries mean two different requests.
   ASSERT_EQ(sent.size(), 2u) << sipp->messageTrace();
   const SipMessage& first = *sent[0];
   const SipMessage& retry = *sent[1];
   EXPECT_EQ(first.header(h_RequestLine).uri().user(), "service");
   EXPECT_EQ(retry.header(h_RequestLine).uri().user(), "best");
   // The retry is a new request of the same set: if the first had CSeq 1 the retry has 2, while
   // Call-ID and From tag stay the same.
   EXPECT_EQ(retry.header(h_CSeq).sequence(), first.header(h_CSeq).sequence() + 1);
   EXPECT_EQ(retry.header(h_CallId).value(), first.header(h_CallId).value());
   EXPECT_EQ(retry.header(h_From).param(p_tag), first.header(h_From).param(p_tag));
   EXPECT_EQ(retry.getBodyData(), "hello sipp");
   EXPECT_EQ(pagerOut.results.size(), 1u);
}

TEST_F(DumSippTest, DeclinedRedirectEndsInFailureWithTheRedirect)
{
   // Has to be set before page(), because onTryingNextTarget reads it when the 302 is handled.
   redirects.follow = false;
   startServer(dum_sipp::redirectScenario(false));
   page("service");

   ASSERT_TRUE(pagerOut.results.waitForSize(1)) << sipp->diagnostics();
   const PagerResult r = pagerOut.results.items().front();
   EXPECT_FALSE(r.success);
   // With no target followed, the 302 itself becomes the final result and the text comes back as
   // it does for a 500.
   EXPECT_EQ(r.code, 302);
   EXPECT_EQ(r.undelivered, "hello sipp");
   // SIPp stays in the call a while; a second MESSAGE would fail its run.
   EXPECT_EQ(sipp->waitExit(5s), 0) << sipp->diagnostics();
   EXPECT_EQ(redirects.received.size(), 1u);
   // The handler was asked once and said no; the trace check below shows that nothing was sent
   // after it.
   EXPECT_EQ(redirects.tried.size(), 1u);
   EXPECT_EQ(dum_sipp::receivedRequests(sipp->messageTrace(), MESSAGE).size(), 1u)
      << sipp->messageTrace();
   EXPECT_EQ(pagerOut.results.size(), 1u);
}

} // namespace
