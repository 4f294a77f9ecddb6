// The "refer" subscriptions of a call with a raw peer (a bare socket, so
// nothing of our stack stands in for it):
// - bob's side: every REFER bob sends gets its own subscription, and each
//   NOTIFY reaches the one its Event id names (the CSeq of the REFER that
//   was accepted, also after a challenge); an unknown id gets 481.
// - the raw side refers bob: the INVITE bob makes from the REFER always
//   ends the referrer's subscription with one final NOTIFY, also when that
//   INVITE never gets an answer to report.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "raw_caller_fixture.h"
#include "transfer_app.h"
#include "tests/dum_invite/dialog_sets.h"
#include "tests/dum/dum_node.h"
#include "tests/support/RawInbox.h"
#include "tests/support/RawSipPeer.h"
#include "tests/support/RawSipText.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/ClientAuthManager.h"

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

// TransferApp that tells its refer subscriptions apart: each one gets the
// number of its first appearance (onReferAccepted or its first NOTIFY),
// and its events read "sub<n>:notify:<status>" / "sub<n>:end:<status>".
class NumberingApp : public TransferApp
{
public:
   NumberingApp() : TransferApp("bob") {}

   // Every subscription handle seen, in order of appearance.
   std::vector<ClientSubscriptionHandle> seen;

   void onReferAccepted(InviteSessionHandle h, ClientSubscriptionHandle sub,
                        const SipMessage& r) override
   {
      TransferApp::onReferAccepted(h, sub, r);
      if (sub.isValid())
      {
         events.add("accepted:sub" + std::to_string(number(sub)));
      }
   }
   void onUpdatePending(ClientSubscriptionHandle h, const SipMessage& n, bool) override
   {
      update(h, n);
   }
   void onUpdateActive(ClientSubscriptionHandle h, const SipMessage& n, bool) override
   {
      update(h, n);
   }
   void onUpdateExtension(ClientSubscriptionHandle h, const SipMessage& n, bool) override
   {
      update(h, n);
   }
   void onTerminated(ClientSubscriptionHandle h, const SipMessage* msg) override
   {
      const int status = msg != nullptr && msg->isRequest() ? transfer_test::sipfragStatus(*msg) : -1;
      events.add("sub" + std::to_string(number(h)) + ":end:" + std::to_string(status));
   }
   using TransferApp::onTerminated;

private:
   int number(const ClientSubscriptionHandle& h)
   {
      auto it = std::find(seen.begin(), seen.end(), h);
      if (it == seen.end())
      {
         seen.push_back(h);
         clientSubs.push_back(h);
         return static_cast<int>(seen.size()) - 1;
      }
      return static_cast<int>(it - seen.begin());
   }
   void update(ClientSubscriptionHandle h, const SipMessage& notify)
   {
      events.add("sub" + std::to_string(number(h)) + ":notify:" +
                 std::to_string(transfer_test::sipfragStatus(notify)));
      h->acceptUpdate();
   }
};

// Says when the DUM deleted it (the DUM owns it).
class WatchedSet : public AppDialogSet
{
public:
   WatchedSet(DialogUsageManager& dum, std::atomic<bool>& gone) : AppDialogSet(dum), mGone(gone) {}
   ~WatchedSet() override { mGone = true; }

private:
   std::atomic<bool>& mGone;
};

class ReferSubscriptionTest : public transfer_test::RawCallerFixture<NumberingApp>
{
protected:
   ReferSubscriptionTest() : RawCallerFixture("refer-sub-call") {}

   // A NOTIFY of the raw side reporting status; eventId empty: no id.
   std::string notify(int cseq, const std::string& eventId, int status, bool terminated)
   {
      const std::string event = "Event: refer" + (eventId.empty() ? "" : ";id=" + eventId) + "\r\n";
      const std::string state = terminated ? "Subscription-State: terminated;reason=noresource\r\n"
                                           : "Subscription-State: active;expires=60\r\n";
      return request("NOTIFY", "n" + std::to_string(cseq), cseq, true, event + state,
                     "SIP/2.0 " + std::to_string(status) + " Whatever\r\n", "message/sipfrag");
   }

   // bob refers the raw side; the REFER as it came.
   std::string referFromBob(int after)
   {
      bob.run([&] { app.current->refer(NameAddr("<sip:carol@127.0.0.1>")); });
      return requestOf("REFER", 3000, after);
   }
};

// Three REFERs from bob in one call, the first challenged once: each
// NOTIFY goes to the subscription of the REFER its id names.
TEST_F(ReferSubscriptionTest, EachReferHasItsOwnSubscriptionFoundByTheEventId)
{
   bob.dum->setClientAuthManager(std::make_unique<ClientAuthManager>());
   bob.profile->setDigestCredential("raw.test", "bob", "secret");
   connect();

   const std::string challenged = referFromBob(0);
   ASSERT_FALSE(challenged.empty());
   std::string challenge = sipResponseTo(challenged, 407, "Proxy Authentication Required");
   challenge.insert(challenge.find("Content-Length"),
                    "Proxy-Authenticate: Digest realm=\"raw.test\", nonce=\"n1\", algorithm=MD5\r\n");
   ASSERT_TRUE(peer.send(challenge));
   const std::string first = requestOf("REFER", 3000, cseqOf(challenged));
   ASSERT_FALSE(first.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(first, 202, "Accepted")));
   ASSERT_TRUE(dum_test::waitFor([&] { return has("accepted:sub0"); }));

   const std::string second = referFromBob(cseqOf(first));
   ASSERT_FALSE(second.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(second, 202, "Accepted")));
   ASSERT_TRUE(dum_test::waitFor([&] { return has("accepted:sub1"); }));
   const std::string third = referFromBob(cseqOf(second));
   ASSERT_FALSE(third.empty());
   ASSERT_TRUE(peer.send(sipResponseTo(third, 202, "Accepted")));
   ASSERT_TRUE(dum_test::waitFor([&] { return has("accepted:sub2"); }));

   const std::string id0 = std::to_string(cseqOf(first));
   const std::string id1 = std::to_string(cseqOf(second));
   const std::string id2 = std::to_string(cseqOf(third));
   struct Case
   {
      const char* name;
      std::string eventId;
      int status;
      bool terminated;
      int answer;
      const char* event; // nullptr: no event
   };
   const Case cases[] = {
      {"second REFER rings", id1, 180, false, 200, "sub1:notify:180"},
      {"third REFER rings", id2, 180, false, 200, "sub2:notify:180"},
      {"the challenged REFER's first CSeq is no id", std::to_string(cseqOf(challenged)), 180, false,
       481, nullptr},
      {"unknown id", "9999", 200, true, 481, nullptr},
      {"no id: the first REFER's", "", 183, false, 200, "sub0:notify:183"},
      {"second REFER answered", id1, 200, true, 200, "sub1:end:200"},
      {"the ended one is no longer known", id1, 200, true, 481, nullptr},
      {"first REFER by its id", id0, 486, true, 200, "sub0:end:486"},
      {"no id with only the third left", "", 180, false, 200, "sub2:notify:180"},
      {"third REFER answered", id2, 200, true, 200, "sub2:end:200"},
      {"no id and no subscription left", "", 200, true, 481, nullptr},
   };
   int cseq = 2;
   for (const Case& c : cases)
   {
      const std::size_t before = app.events.items().size();
      ASSERT_TRUE(peer.send(notify(cseq, c.eventId, c.status, c.terminated))) << c.name;
      EXPECT_EQ(codeOf(answerTo(cseq, "NOTIFY")), c.answer) << c.name;
      if (c.event != nullptr)
      {
         EXPECT_TRUE(dum_test::waitFor([&] { return has(c.event); })) << c.name;
      }
      bob.run([] {}); // the DUM is idle: every callback of this NOTIFY is in
      EXPECT_EQ(app.events.items().size(), before + (c.event != nullptr ? 1 : 0)) << c.name;
      ++cseq;
   }
   EXPECT_EQ(app.seen.size(), 3u);
   hangUp(cseq);
}

// The NOTIFY overtakes the 202: it makes the subscription, and the 202
// hands that same one to onReferAccepted (with its id, or without one).
TEST_F(ReferSubscriptionTest, NotifyBeforeTheAcceptanceMakesTheSubscriptionTheAnswerNames)
{
   connect();
   struct Case
   {
      const char* name;
      bool withId;
   };
   const Case cases[] = {{"with id", true}, {"without id", false}};
   int cseq = 2;
   int lastRefer = 0;
   int n = 0;
   for (const Case& c : cases)
   {
      const std::string refer = referFromBob(lastRefer);
      ASSERT_FALSE(refer.empty()) << c.name;
      lastRefer = cseqOf(refer);
      const std::string id = c.withId ? std::to_string(lastRefer) : "";
      const std::string sub = "sub" + std::to_string(n);
      ASSERT_TRUE(peer.send(notify(cseq, id, 100, false))) << c.name;
      EXPECT_EQ(codeOf(answerTo(cseq, "NOTIFY")), 200) << c.name;
      ASSERT_TRUE(dum_test::waitFor([&] { return has(sub + ":notify:100"); })) << c.name;
      ASSERT_TRUE(peer.send(sipResponseTo(refer, 202, "Accepted"))) << c.name;
      ASSERT_TRUE(dum_test::waitFor([&] { return has("accepted:" + sub); })) << c.name;
      ++cseq;
      // Its id (the REFER's CSeq) finds it from now on, and so does none.
      ASSERT_TRUE(peer.send(notify(cseq, std::to_string(lastRefer), 180, false))) << c.name;
      EXPECT_EQ(codeOf(answerTo(cseq, "NOTIFY")), 200) << c.name;
      EXPECT_TRUE(dum_test::waitFor([&] { return has(sub + ":notify:180"); })) << c.name;
      ++cseq;
      ASSERT_TRUE(peer.send(notify(cseq, "", 200, true))) << c.name;
      EXPECT_EQ(codeOf(answerTo(cseq, "NOTIFY")), 200) << c.name;
      EXPECT_TRUE(dum_test::waitFor([&] { return has(sub + ":end:200"); })) << c.name;
      ++cseq;
      ++n;
   }
   EXPECT_EQ(app.seen.size(), 2u);
   hangUp(cseq);
}

// The raw side refers bob, bob accepts and makes the INVITE; whatever
// becomes of that INVITE, the referrer hears "100 Trying" and then exactly
// one final NOTIFY that ends its subscription.
TEST_F(ReferSubscriptionTest, TheReferrerAlwaysHearsOneFinalStatus)
{
   app.referAnswer = TransferApp::ReferAnswer::Hold;
   connect();
   enum class Fate
   {
      NeverSent,        // made, never sent, its dialog set ended
      EndedWhileRinging // sent, 180, then ended: the peer's 487 is the report
   };
   struct Case
   {
      const char* name;
      Fate fate;
      const char* finalStatus;
   };
   const Case cases[] = {
      {"never sent", Fate::NeverSent, "SIP/2.0 503 Service Unavailable"},
      {"ended while ringing", Fate::EndedWhileRinging, "SIP/2.0 487 Request Terminated"},
   };
   int cseq = 2;
   int lastNotify = 0;
   for (const Case& c : cases)
   {
      const std::string target = "sip:raw2@127.0.0.1:" + std::to_string(rawPort);
      ASSERT_TRUE(peer.send(request("REFER", "refer" + std::to_string(cseq), cseq, true,
                                    "Refer-To: <" + target + ">\r\n")))
         << c.name;
      ASSERT_TRUE(dum_test::waitFor([&] {
         std::size_t subs = 0;
         bob.run([&] { subs = app.serverSubs.size(); }); // the DUM thread fills it
         return subs == static_cast<std::size_t>(cseq - 1);
      }))
         << c.name;
      std::atomic<bool> gone{false};
      AppDialogSetHandle set;
      SharedPtr<SipMessage> invite;
      bob.run([&] {
         ServerSubscriptionHandle sub = app.serverSubs.back();
         sub->send(sub->accept(202));
         auto* ads = new WatchedSet(*bob.dum, gone);
         set = ads->getHandle();
         invite = bob.dum->makeInviteSessionFromRefer(sub->getLastRequest(),
                                                      SharedPtr<UserProfile>(), sub, nullptr, ads);
      });
      ASSERT_TRUE(invite) << c.name;
      EXPECT_EQ(codeOf(answerTo(cseq, "REFER")), 202) << c.name;
      const std::string trying = requestOf("NOTIFY", 3000, lastNotify);
      ASSERT_FALSE(trying.empty()) << c.name;
      lastNotify = cseqOf(trying);
      EXPECT_NE(trying.find("\r\n\r\nSIP/2.0 100 Trying"), std::string::npos) << c.name;
      EXPECT_NE(sipHeader(trying, "Event").find("id=" + std::to_string(cseq)), std::string::npos)
         << c.name;
      ASSERT_TRUE(peer.send(sipResponseTo(trying, 200, "OK"))) << c.name;

      if (c.fate == Fate::EndedWhileRinging)
      {
         bob.run([&] { bob.dum->send(invite); });
         const std::string inv = requestOf("INVITE");
         ASSERT_FALSE(inv.empty()) << c.name;
         ASSERT_TRUE(peer.send(sipResponseTo(inv, 180, "Ringing", "raw2tag"))) << c.name;
         const std::string ringing = requestOf("NOTIFY", 3000, lastNotify);
         ASSERT_FALSE(ringing.empty()) << c.name;
         lastNotify = cseqOf(ringing);
         EXPECT_NE(ringing.find("\r\n\r\nSIP/2.0 180 Ringing"), std::string::npos) << c.name;
         ASSERT_TRUE(peer.send(sipResponseTo(ringing, 200, "OK"))) << c.name;
         bob.run([&] { set->end(); });
         const std::string cancel = requestOf("CANCEL");
         ASSERT_FALSE(cancel.empty()) << c.name;
         ASSERT_TRUE(peer.send(sipResponseTo(cancel, 200, "OK", "raw2tag"))) << c.name;
         ASSERT_TRUE(peer.send(sipResponseTo(inv, 487, "Request Terminated", "raw2tag"))) << c.name;
      }
      else
      {
         bob.run([&] { set->end(); });
      }
      const std::string final = requestOf("NOTIFY", 3000, lastNotify);
      ASSERT_FALSE(final.empty()) << c.name;
      lastNotify = cseqOf(final);
      EXPECT_NE(final.find(std::string("\r\n\r\n") + c.finalStatus), std::string::npos)
         << c.name << "\n" << final;
      EXPECT_NE(sipHeader(final, "Subscription-State").find("terminated"), std::string::npos)
         << c.name;
      ASSERT_TRUE(peer.send(sipResponseTo(final, 200, "OK"))) << c.name;
      EXPECT_TRUE(dum_test::waitFor([&] { return gone.load(); })) << c.name;
      EXPECT_TRUE(dum_test::waitFor([&] {
         bool valid = true;
         bob.run([&] { valid = app.serverSubs.back().isValid(); });
         return !valid;
      })) << c.name << ": the referrer's subscription ended";
      EXPECT_TRUE(requestOf("NOTIFY", 500, lastNotify).empty()) << c.name << ": one final NOTIFY";
      ++cseq;
   }
   hangUp(cseq);
}

} // namespace
