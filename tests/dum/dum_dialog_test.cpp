// A dialog's state from the message that makes it, and the requests and
// answers it builds: the route set (Record-Route, reversed on the asking
// side), the remote target, tags, and the CSeq counters.

#include <gtest/gtest.h>

#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/BaseCreator.h"
#include "sipstack/dum/Dialog.h"
#include "sipstack/dum/DialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/dum/MasterProfile.h"
#include "sipstack/dum/UserProfile.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/SipStack.h"

using namespace resip;

namespace
{

class InfoCreator : public BaseCreator
{
public:
   InfoCreator(DialogUsageManager& dum, const SharedPtr<UserProfile>& profile)
      : BaseCreator(dum, profile)
   {
      makeInitialRequest(NameAddr(Data("<sip:bob@example.com>")), INFO);
   }
};

// Gives the Route hosts in header order, so a test can compare the whole order at once. A message
// without Route gives an empty list, because the header is read only after the exists check.
std::vector<Data> routeHosts(const SipMessage& msg)
{
   std::vector<Data> hosts;
   if (msg.exists(h_Routes))
   {
      for (const NameAddr& r : msg.header(h_Routes))
      {
         hosts.push_back(r.uri().host());
      }
   }
   return hosts;
}

class DumDialogTest : public ::testing::Test
{
protected:
   DumDialogTest()
   {
      profile = std::make_shared<UserProfile>(dum.getMasterProfile());
      // A session request takes its From address from the profile; without one makeNewSession
      // returns an empty pointer.
      profile->setDefaultFrom(NameAddr(Data("<sip:alice@example.com>")));
   }
   SipStack stack;
   // Declared after the stack it refers to, so it is destroyed before that stack.
   DialogUsageManager dum{stack};
   SharedPtr<UserProfile> profile;
};

TEST_F(DumDialogTest, AskingSideReversesTheRouteSetAndCountsOnFromItsCSeq)
{
   SharedPtr<SipMessage> request = dum.makeNewSession(new InfoCreator(dum, profile), nullptr);
   ASSERT_TRUE(request);
   // The set is found by Call-ID and From tag, both of which the DUM put into the request.
   DialogSet* set = dum.findDialogSet(DialogSetId(*request));
   std::unique_ptr<SipMessage> ok = Helper::makeResponse(*request, 200);
   // A fixed To tag makes the dialog's remote tag known in advance.
   ok->header(h_To).param(p_tag) = "bob-tag";
   ok->header(h_RecordRoutes).push_back(NameAddr(Data("<sip:p1.example.com;lr>")));
   ok->header(h_RecordRoutes).push_back(NameAddr(Data("<sip:p2.example.com;lr>")));
   ok->header(h_Contacts).push_back(NameAddr(Data("<sip:bob@10.0.0.2:5070>")));
   // The direction decides which tag is local. For an answer from the wire it is the From tag;
   // unmarked, the answer could be taken as our own and the two tags would swap places.
   ok->setFromExternal();

   Dialog* dialog = set->findOrCreateDialog(*ok);
   EXPECT_EQ(dialog->getId().getLocalTag(), request->header(h_From).param(p_tag));
   EXPECT_EQ(dialog->getId().getRemoteTag(), "bob-tag");

   SipMessage bye;
   dialog->makeRequest(bye, BYE);
   // The request line comes from the Contact of the answer, host and port, and not from the
   // address in To.
   EXPECT_EQ(bye.header(h_RequestLine).uri().host(), "10.0.0.2");
   EXPECT_EQ(bye.header(h_RequestLine).uri().port(), 5070);
   // Record-Route listed p1 before p2. The asking side sees the proxies from the far end, so its
   // own requests visit p2 first.
   EXPECT_EQ(routeHosts(bye), (std::vector<Data>{"p2.example.com", "p1.example.com"}));
   EXPECT_EQ(bye.header(h_CSeq).sequence(), request->header(h_CSeq).sequence() + 1);
   EXPECT_EQ(bye.header(h_To).param(p_tag), "bob-tag");
   EXPECT_EQ(bye.header(h_From).param(p_tag), request->header(h_From).param(p_tag));
   EXPECT_EQ(bye.header(h_CallId).value(), request->header(h_CallId).value());
   // A new request is a new transaction and needs a branch of its own, even though Call-ID and
   // tags stay the same.
   EXPECT_NE(bye.header(h_Vias).front().param(p_branch),
             request->header(h_Vias).front().param(p_branch));

   SipMessage second;
   dialog->makeRequest(second, INFO);
   EXPECT_EQ(second.header(h_CSeq).sequence(), bye.header(h_CSeq).sequence() + 1);
}

TEST_F(DumDialogTest, AnsweringSideKeepsTheRouteSetAndChoosesItsTag)
{
   // Here Bob asks and this side is Alice. His tag is in From, and To has no tag yet, so the
   // dialog has to choose one.
   auto request = Helper::makeRequest(NameAddr(Data("<sip:alice@example.com>")),
                                      NameAddr(Data("<sip:bob@example.org>;tag=bob-tag")), INFO);
   request->header(h_RecordRoutes).push_back(NameAddr(Data("<sip:p1.example.com;lr>")));
   request->header(h_RecordRoutes).push_back(NameAddr(Data("<sip:p2.example.com;lr>")));
   request->header(h_Contacts).push_back(NameAddr(Data("<sip:bob@10.0.0.9>")));
   // The peer's counter: the dialog must remember 41 as the remote CSeq, apart from the count for
   // its own requests.
   request->header(h_CSeq).sequence() = 41;
   request->setFromExternal();

   // Made as the DUM makes sets for requests from the wire.
   DialogSet set(*request, dum);
   Dialog* dialog = set.findOrCreateDialog(*request);
   const Data ourTag = dialog->getId().getLocalTag();
   EXPECT_FALSE(ourTag.empty());
   EXPECT_EQ(dialog->getId().getRemoteTag(), "bob-tag");
   EXPECT_EQ(dialog->getRemoteCSeq(), 41u);

   SipMessage answer;
   dialog->makeResponse(answer, *request, 200);
   // The answer must carry the tag the dialog already chose; a fresh one would name a different
   // dialog to the peer.
   EXPECT_EQ(answer.header(h_To).param(p_tag), ourTag);

   SipMessage notify;
   dialog->makeRequest(notify, NOTIFY);
   // On the answering side the Record-Route order p1, p2 is used as it stands.
   EXPECT_EQ(routeHosts(notify), (std::vector<Data>{"p1.example.com", "p2.example.com"}));
   EXPECT_EQ(notify.header(h_RequestLine).uri().host(), "10.0.0.9");
   // From and To change places against the request received: our tag is now in From and the peer's
   // in To.
   EXPECT_EQ(notify.header(h_From).param(p_tag), ourTag);
   EXPECT_EQ(notify.header(h_To).param(p_tag), "bob-tag");

   // A later request of the dialog finds it by the tag we chose.
   std::unique_ptr<SipMessage> later(request->clone());
   // With our tag in To, the id read from this message has the same Call-ID, local tag and remote
   // tag as the dialog, so the lookup returns the same object.
   later->header(h_To).param(p_tag) = ourTag;
   EXPECT_EQ(set.findDialog(DialogId(*later)), dialog);
}

} // namespace
