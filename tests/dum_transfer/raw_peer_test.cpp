// A raw caller in a call with a DUM (bob) sends what a well-behaved peer
// would not, or the DUM's own requests meet answers it must cope with:
// REFERs without a usable Refer-To, embedded headers that must not reach
// the INVITE, NOTIFYs whose body is no sipfrag, floods of INFO both ways,
// a 481 to an INFO, a challenge to the callee's INFO. The raw side is a
// bare socket, so nothing of our stack stands in for the peer.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "raw_caller_fixture.h"
#include "transfer_app.h"
#include "tests/dum_invite/dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawInbox.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"
#include "sipstack/dum/ClientAuthManager.h"
#include "sipstack/dum/DialogSetId.h"
#include "sipstack/stack/GenericContents.h"

using namespace resip;
using transfer_test::TransferApp;
using tovrin::test::codeOf;
using tovrin::test::cseqOf;
using tovrin::test::firstLine;
using tovrin::test::isResponse;
using tovrin::test::PeerTransport;
using tovrin::test::RawSipPeer;
using tovrin::test::sipHeader;
using tovrin::test::sipResponseTo;

namespace
{

class RawCallerTest : public transfer_test::RawCallerFixture<TransferApp>
{
protected:
   RawCallerTest() : RawCallerFixture("transfer-raw-call") {}

   void sendInfos(int howMany)
   {
      bob.run([&] {
         for (int i = 0; i < howMany; ++i)
         {
            app.current->info(GenericContents(Data("Signal=") + Data(i % 10) + "\r\nDuration=" +
                                                 Data(i) + "\r\n",
                                              Mime("application", "dtmf-relay")));
         }
      });
   }
};

// REFERs the DUM refuses before the application hears of them.
TEST_F(RawCallerTest, ReferWithoutOneReadableReferToIsRefusedWith400)
{
   connect();
   struct Case
   {
      const char* name;
      std::string headers;
   };
   const Case cases[] = {
      {"no Refer-To", ""},
      {"two Refer-To", "Refer-To: <sip:a@127.0.0.1>\r\nRefer-To: <sip:b@127.0.0.1>\r\n"},
      {"compact and full form", "r: <sip:a@127.0.0.1>\r\nRefer-To: <sip:b@127.0.0.1>\r\n"},
      {"unreadable", "Refer-To: <<sip:\r\n"},
   };
   int cseq = 2;
   for (const Case& c : cases)
   {
      ASSERT_TRUE(peer.send(request("REFER", "refer" + std::to_string(cseq), cseq, true, c.headers)));
      EXPECT_EQ(codeOf(answerTo(cseq, "REFER")), 400) << c.name;
      ++cseq;
   }
   EXPECT_EQ(count("refer"), 0);
   // The call is still there.
   hangUp(cseq);
}

// REFERs the application leaves unanswered are bounded and do not outlive
// the call.
TEST_F(RawCallerTest, UnansweredReferIsRefusedWhenTheCallEnds)
{
   app.referAnswer = TransferApp::ReferAnswer::Hold;
   connect();
   // One more than may wait: the last is asked to retry.
   const int sent = 101;
   for (int i = 0; i < sent; ++i)
   {
      ASSERT_TRUE(peer.send(request("REFER", "refer" + std::to_string(i), 2 + i, true,
                                    "Refer-To: <sip:carol@127.0.0.1>\r\n")));
   }
   const std::string refused = answerTo(2 + sent - 1, "REFER");
   EXPECT_EQ(codeOf(refused), 500);
   EXPECT_FALSE(sipHeader(refused, "Retry-After").empty());
   EXPECT_TRUE(dum_test::waitFor([&] { return count("refer") == sent - 1; }));
   ASSERT_TRUE(peer.send(request("BYE", "bye", 2 + sent, true)));
   EXPECT_EQ(codeOf(answerTo(2 + sent, "BYE")), 200);
   for (int i = 0; i < sent - 1; ++i)
   {
      EXPECT_GE(codeOf(answerTo(2 + i, "REFER")), 400) << i;
   }
   EXPECT_TRUE(requestOf("NOTIFY", 300).empty()) << "nothing to report for a refused REFER";
   expectClean();
}

// A Refer-To whose embedded headers try to set what the referrer must not
// choose: only the allowed ones that parse reach the INVITE; the referrer
// hears 100 Trying right after the 202, then the INVITE's final answer.
TEST_F(RawCallerTest, EmbeddedHeadersOfTheReferToAreFilteredIntoTheInvite)
{
   connect();
   const std::string target = "sip:raw2@127.0.0.1:" + std::to_string(rawPort);
   ASSERT_TRUE(peer.send(request(
      "REFER", "refer1", 2, true,
      "Refer-To: <" + target +
         "?Replaces=a%20b%3B%3B&From=%3Csip%3Aevil%40x%3E&Via=SIP%2F2.0%2FUDP%20evil&"
         "Call-ID=evil&Subject=handed%20over&Contact=%3Csip%3Aevil%40x%3E>\r\n"
         "Referred-By: <sip:raw@127.0.0.1>\r\n")));
   const std::string accepted = answerTo(2, "REFER");
   EXPECT_EQ(codeOf(accepted), 202);
   const std::string trying = requestOf("NOTIFY");
   ASSERT_FALSE(trying.empty());
   EXPECT_NE(trying.find("\r\n\r\nSIP/2.0 100 Trying"), std::string::npos) << trying;
   EXPECT_NE(sipHeader(trying, "Event").find("refer"), std::string::npos);
   ASSERT_TRUE(peer.send(sipResponseTo(trying, 200, "OK")));

   const std::string invite = requestOf("INVITE");
   ASSERT_FALSE(invite.empty());
   EXPECT_EQ(firstLine(invite), "INVITE " + target + " SIP/2.0");
   EXPECT_EQ(invite.find("evil"), std::string::npos) << invite;
   EXPECT_EQ(sipHeader(invite, "Replaces"), "") << "a Replaces that does not parse is left out";
   EXPECT_EQ(sipHeader(invite, "Subject"), "handed over");
   EXPECT_EQ(sipHeader(invite, "Referred-By"), "<sip:raw@127.0.0.1>");
   EXPECT_NE(sipHeader(invite, "From").find("bob"), std::string::npos);
   EXPECT_EQ(sipHeader(invite, "To").find('?'), std::string::npos);

   // The new call is refused: the final NOTIFY reports it and ends the
   // subscription.
   const std::string busy = sipResponseTo(invite, 486, "Busy Here", "raw2tag");
   ASSERT_TRUE(peer.send(busy));
   const std::string final = next([](const std::string& m) {
      return m.rfind("NOTIFY ", 0) == 0 && m.find("terminated") != std::string::npos;
   });
   ASSERT_FALSE(final.empty());
   EXPECT_NE(final.find("\r\n\r\nSIP/2.0 486 Busy Here"), std::string::npos) << final;
   EXPECT_NE(sipHeader(final, "Subscription-State").find("reason=noresource"), std::string::npos);
   ASSERT_TRUE(peer.send(sipResponseTo(final, 200, "OK")));
   hangUp(3);
}

// NOTIFYs to a REFER bob sent whose bodies are no status: the application
// gets them as they are (it decides what an unreadable report means).
TEST_F(RawCallerTest, NotifyWithoutSipfragReachesTheApplication)
{
   connect();
   bob.run([&] { app.current->refer(NameAddr("<sip:carol@127.0.0.1>")); });
   const std::string refer = requestOf("REFER");
   ASSERT_FALSE(refer.empty());
   EXPECT_EQ(sipHeader(refer, "Refer-To"), "<sip:carol@127.0.0.1>");
   ASSERT_TRUE(peer.send(sipResponseTo(refer, 202, "Accepted")));
   ASSERT_TRUE(dum_test::waitFor([&] { return has("referAccepted:202:sub"); }));

   ASSERT_TRUE(peer.send(request("NOTIFY", "n1", 2, true,
                                 "Event: refer\r\nSubscription-State: active;expires=60\r\n",
                                 "hello", "text/plain")));
   EXPECT_EQ(codeOf(answerTo(2, "NOTIFY")), 200);
   ASSERT_TRUE(peer.send(request("NOTIFY", "n2", 3, true,
                                 "Event: refer\r\nSubscription-State: terminated;reason=noresource\r\n",
                                 "not a status line\r\n", "message/sipfrag")));
   EXPECT_EQ(codeOf(answerTo(3, "NOTIFY")), 200);
   ASSERT_TRUE(dum_test::waitFor([&] { return has("notifyEnd:0"); }));
   EXPECT_TRUE(has("notify:0"));
   hangUp(4);
}

// The REFERs bob sends and what their answers do to the call.
TEST_F(RawCallerTest, ReferAnswersAreToldAndA481EndsTheCall)
{
   struct Case
   {
      const char* name;
      bool referSub;
      int answer;
      const char* event;
      bool callEnds;
   };
   const Case cases[] = {
      {"accepted without subscription", false, 202, "referAccepted:202:nosub", false},
      {"declined", true, 603, "referRejected:603", false},
      {"dialog gone at the peer", true, 481, "referRejected:481", true},
   };
   connect();
   int lastRefer = 0;
   for (const Case& c : cases)
   {
      bob.run([&] { app.current->refer(NameAddr("<sip:carol@127.0.0.1>"), c.referSub); });
      const std::string refer = requestOf("REFER", 3000, lastRefer);
      ASSERT_FALSE(refer.empty()) << c.name;
      lastRefer = cseqOf(refer);
      EXPECT_EQ(sipHeader(refer, "Refer-Sub") == "false", !c.referSub) << c.name;
      EXPECT_EQ(sipHeader(refer, "Supported").find("norefersub") != std::string::npos, !c.referSub)
         << c.name;
      ASSERT_TRUE(peer.send(sipResponseTo(refer, c.answer, "Whatever")));
      ASSERT_TRUE(dum_test::waitFor([&] { return has(c.event); })) << c.name;
      if (c.callEnds)
      {
         const std::string bye = requestOf("BYE");
         ASSERT_FALSE(bye.empty()) << c.name;
         ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK")));
         ASSERT_TRUE(dum_test::waitFor([&] { return has("terminated:LocalBye"); }));
      }
   }
   expectClean();
}

// Our INFOs go one at a time; at most kMaxQueuedNits wait behind the one in
// flight, the rest are refused; the queued ones follow in order.
TEST_F(RawCallerTest, OutgoingInfoFloodIsBoundedAndKeepsItsOrder)
{
   connect();
   const int sent = static_cast<int>(InviteSession::kMaxQueuedNits) + 20;
   sendInfos(sent);
   std::vector<int> durations;
   int lastCseq = 0;
   bool first = true;
   while (true)
   {
      const std::string info = requestOf("INFO", 1000, lastCseq);
      if (info.empty())
      {
         break;
      }
      if (first)
      {
         // Nothing else comes while this one is unanswered (a
         // retransmission of it may).
         const std::string other = next([&](const std::string& m) {
            return m.rfind("INFO ", 0) == 0 && cseqOf(m) != cseqOf(info);
         }, 300);
         EXPECT_TRUE(other.empty()) << other;
         first = false;
      }
      const auto at = info.find("Duration=");
      durations.push_back(std::atoi(info.c_str() + at + 9));
      EXPECT_GT(cseqOf(info), lastCseq);
      lastCseq = cseqOf(info);
      ASSERT_TRUE(peer.send(sipResponseTo(info, 200, "OK")));
   }
   ASSERT_EQ(durations.size(), InviteSession::kMaxQueuedNits + 1);
   for (std::size_t i = 0; i < durations.size(); ++i)
   {
      EXPECT_EQ(durations[i], static_cast<int>(i));
   }
   EXPECT_TRUE(dum_test::waitFor([&] { return count("infoOk:200") == static_cast<int>(durations.size()); }));
   hangUp(2);
}

// The peer's INFOs wait while the application holds one; past the bound
// they are asked to retry; the session's end answers the held ones.
TEST_F(RawCallerTest, HeldIncomingInfosAreAnsweredInOrderAndOnTheEnd)
{
   app.infoAnswer = 0; // the test answers
   connect();
   const int sent = 103;
   for (int i = 0; i < sent; ++i)
   {
      ASSERT_TRUE(peer.send(request("INFO", "info" + std::to_string(i), 2 + i, true, "",
                                    "Signal=1\r\nDuration=" + std::to_string(i) + "\r\n",
                                    "application/dtmf-relay")));
   }
   // Held past the bound: 500 with Retry-After.
   for (int i = 100; i < sent; ++i)
   {
      const std::string answer = answerTo(2 + i, "INFO");
      EXPECT_EQ(codeOf(answer), 500) << i;
      EXPECT_FALSE(sipHeader(answer, "Retry-After").empty()) << i;
   }
   ASSERT_EQ(count("info:"), 1) << "one at a time";
   // Answering hands over the next one.
   bob.run([&] { app.current->acceptNIT(); });
   EXPECT_EQ(codeOf(answerTo(2, "INFO")), 200);
   ASSERT_TRUE(dum_test::waitFor([&] { return count("info:") == 2; }));
   bob.run([&] { app.current->rejectNIT(488); });
   EXPECT_EQ(codeOf(answerTo(3, "INFO")), 488);
   ASSERT_TRUE(dum_test::waitFor([&] { return count("info:") == 3; }));
   // An application that answers inside the callback gets the held ones
   // one after the other (answered in the order they came).
   const int answeredInCallback = 40;
   bob.run([&] {
      app.infoAnswer = 200;
      app.infoAnswersLeft = answeredInCallback;
      app.current->acceptNIT();
   });
   for (int i = 2; i < 3 + answeredInCallback; ++i)
   {
      EXPECT_EQ(codeOf(answerTo(2 + i, "INFO")), 200) << i;
   }
   EXPECT_EQ(count("info:"), 3 + answeredInCallback + 1);
   // The BYE ends the session: everything left gets 487.
   ASSERT_TRUE(peer.send(request("BYE", "bye", 2 + sent, true)));
   EXPECT_EQ(codeOf(answerTo(2 + sent, "BYE")), 200);
   for (int i = 3 + answeredInCallback; i < 100; ++i)
   {
      EXPECT_EQ(codeOf(answerTo(2 + i, "INFO")), 487) << i;
   }
   expectClean();
}

// A 481 or 408 to our INFO: the dialog is gone at the peer; after the
// failure is told the DUM ends the call.
TEST_F(RawCallerTest, InfoAnswered481EndsTheCall)
{
   connect();
   sendInfos(2);
   const std::string info = requestOf("INFO");
   ASSERT_FALSE(info.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(info, 481, "Call Does Not Exist")));
   const std::string bye = requestOf("BYE");
   ASSERT_FALSE(bye.empty());
   EXPECT_TRUE(requestOf("INFO", 300, cseqOf(info)).empty()) << "the queued INFO is dropped";
   ASSERT_TRUE(peer.send(sipResponseTo(bye, 200, "OK")));
   ASSERT_TRUE(dum_test::waitFor([&] { return has("terminated:LocalBye"); }));
   EXPECT_EQ(count("infoFailed:481"), 1);
   expectClean();
}

// The callee's INFO challenged by the caller: the DUM answers the challenge
// (the session hears only the final answer), and the INFO after it takes a
// CSeq above the resent one.
// Records which challenge caches are dropped (on the DUM thread; read by
// the test once the DUM is idle).
class RecordingAuthManager : public ClientAuthManager
{
public:
   explicit RecordingAuthManager(std::vector<DialogSetId>& forgotten) : mForgotten(forgotten) {}
   void dialogSetDestroyed(const DialogSetId& id) override
   {
      mForgotten.push_back(id);
      ClientAuthManager::dialogSetDestroyed(id);
   }

private:
   std::vector<DialogSetId>& mForgotten;
};

TEST_F(RawCallerTest, ChallengedInfoFromTheCalleeIsResentWithCredentials)
{
   std::vector<DialogSetId> forgotten;
   bob.dum->setClientAuthManager(std::make_unique<RecordingAuthManager>(forgotten));
   bob.profile->setDigestCredential("raw.test", "bob", "secret");
   connect();
   sendInfos(1);
   const std::string first = requestOf("INFO");
   ASSERT_FALSE(first.empty());
   std::string challenge = sipResponseTo(first, 401, "Unauthorized");
   challenge.insert(challenge.find("Content-Length"),
                    "WWW-Authenticate: Digest realm=\"raw.test\", nonce=\"n1\", qop=\"auth\", "
                    "algorithm=MD5\r\n");
   ASSERT_TRUE(peer.send(challenge));
   const std::string resent = requestOf("INFO", 3000, cseqOf(first));
   ASSERT_FALSE(resent.empty());
   EXPECT_GT(cseqOf(resent), cseqOf(first));
   EXPECT_NE(sipHeader(resent, "Authorization").find("username=\"bob\""), std::string::npos)
      << resent;
   ASSERT_TRUE(peer.send(sipResponseTo(resent, 200, "OK")));
   ASSERT_TRUE(dum_test::waitFor([&] { return has("infoOk:200"); }));
   EXPECT_EQ(count("infoFailed"), 0);

   sendInfos(1);
   const std::string after = requestOf("INFO", 3000, cseqOf(resent));
   ASSERT_FALSE(after.empty());
   EXPECT_GT(cseqOf(after), cseqOf(resent)) << "a CSeq is never used twice in the dialog";
   ASSERT_TRUE(peer.send(sipResponseTo(after, 200, "OK")));
   ASSERT_TRUE(dum_test::waitFor([&] { return count("infoOk:200") == 2; }));
   hangUp(2);
   // The challenge answered for our INFO is kept under our tag; it goes
   // with the call.
   bob.run([&] {
      EXPECT_NE(std::find(forgotten.begin(), forgotten.end(),
                          DialogSetId("transfer-raw-call", Data(bobTag.c_str()))),
                forgotten.end());
   });
}

} // namespace

namespace
{

// A challenged re-INVITE goes out again under a new CSeq; the answer to
// that resend must still complete the offer, or the session would wait for
// an answer forever and refuse every later offer.
TEST_F(RawCallerTest, ChallengedReInviteOfTheCalleeCompletesWithTheResendsAnswer)
{
   bob.dum->setClientAuthManager(std::make_unique<ClientAuthManager>());
   bob.profile->setDigestCredential("raw.test", "bob", "secret");
   connect();
   bob.run([&] { app.current->provideOffer(invite_test::sdpNamed("bob-hold")); });
   const std::string first = requestOf("INVITE", 3000, 1);
   ASSERT_FALSE(first.empty());
   std::string challenge = sipResponseTo(first, 401, "Unauthorized");
   challenge.insert(challenge.find("Content-Length"),
                    "WWW-Authenticate: Digest realm=\"raw.test\", nonce=\"n1\", algorithm=MD5\r\n");
   ASSERT_TRUE(peer.send(challenge));
   const std::string resent = requestOf("INVITE", 3000, cseqOf(first));
   ASSERT_FALSE(resent.empty());
   EXPECT_NE(sipHeader(resent, "Authorization").find("username=\"bob\""), std::string::npos);

   ASSERT_TRUE(peer.send(tovrin::test::withHeadersAndBody(sipResponseTo(resent, 200, "OK"),
                                                          tovrin::test::contactLine("raw", rawPort),
                                                          tovrin::test::rawSdp("raw-answer", 2, 4002))));
   const std::string ack = requestOf("ACK", 3000, cseqOf(first)); // past the 401's own ACK
   ASSERT_FALSE(ack.empty());
   EXPECT_EQ(cseqOf(ack), cseqOf(resent));
   EXPECT_TRUE(dum_test::waitFor([&] { return has("answer:raw-answer"); }));

   // Idle again: a further offer goes straight out.
   bob.run([&] { app.current->provideOffer(invite_test::sdpNamed("bob-resume")); });
   const std::string again = requestOf("INVITE", 3000, cseqOf(resent));
   ASSERT_FALSE(again.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(again, 488, "Not Acceptable Here")));
   EXPECT_TRUE(dum_test::waitFor([&] { return has("offerRejected:488"); }));
   hangUp(2);
}

} // namespace
