// The INVITE made from a REFER, checked on the message alone: where its
// Request-URI and To come from, which embedded headers of the Refer-To it
// takes, Referred-By, and REFERs it cannot be made from. Also the Refer-To
// an attended transfer builds: its Replaces survives the escaping into the
// URI and back.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/dum/dum_node.h"
#include "sipstack/dum/AppDialogSet.h"
#include "sipstack/dum/DialogUsageManager.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/SipMessage.h"

using namespace resip;

namespace
{

template <class T>
Data encoded(const T& value)
{
   std::ostringstream os;
   value.encode(os);
   return Data(os.str().c_str());
}

SipMessage referWith(const std::string& extraHeaders)
{
   const std::string text = "REFER sip:alice@127.0.0.1 SIP/2.0\r\n"
                            "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKrefer1\r\n"
                            "Max-Forwards: 70\r\n"
                            "From: <sip:bob@127.0.0.1:5070>;tag=b1\r\n"
                            "To: <sip:alice@127.0.0.1>;tag=a1\r\n"
                            "Call-ID: refer-unit\r\n"
                            "CSeq: 7 REFER\r\n" +
                            extraHeaders + "Content-Length: 0\r\n\r\n";
   std::unique_ptr<SipMessage> msg(SipMessage::make(Data(text.c_str())));
   return *msg;
}

// Deleting the AppDialogSet is the DUM's job; this one says when it went.
class WatchedSet : public AppDialogSet
{
public:
   WatchedSet(DialogUsageManager& dum, bool& gone) : AppDialogSet(dum), mGone(gone) {}
   ~WatchedSet() override { mGone = true; }

private:
   bool& mGone;
};

class InviteFromReferTest : public ::testing::Test
{
protected:
   // The node is not started: this thread is its DUM thread.
   InviteFromReferTest() { node.profile->setDefaultFrom(node.aor("alice")); }
   dum_test::DumNode node;
};

TEST_F(InviteFromReferTest, TargetAndHeadersComeFromTheReferTo)
{
   struct Case
   {
      const char* name;
      std::string headers;
      const char* requestUri;
      const char* replaces;   // "" when absent
      const char* subject;    // "" when absent
      const char* referredBy; // "" when absent
   };
   const Case cases[] = {
      {"plain target", "Refer-To: <sip:carol@127.0.0.1:5080>\r\n", "sip:carol@127.0.0.1:5080", "", "",
       ""},
      {"Replaces and Referred-By",
       "Refer-To: \"Carol\" <sip:carol@127.0.0.1?Replaces=abc%40host%3Bto-tag%3D1%3Bfrom-tag%3D2>\r\n"
       "Referred-By: <sip:bob@127.0.0.1>\r\n",
       "sip:carol@127.0.0.1", "abc@host;to-tag=1;from-tag=2", "", "<sip:bob@127.0.0.1>"},
      {"early-only Replaces",
       "Refer-To: <sip:carol@127.0.0.1?Replaces=abc%40host%3Bto-tag%3D1%3Bfrom-tag%3D2%3Bearly-only>\r\n",
       "sip:carol@127.0.0.1", "abc@host;to-tag=1;from-tag=2;early-only", "", ""},
      {"forbidden headers dropped, allowed kept",
       "Refer-To: <sip:carol@127.0.0.1?From=%3Csip%3Aevil%40x%3E&Call-ID=evil&CSeq=1%20INVITE&"
       "Via=SIP%2F2.0%2FUDP%20evil&Route=%3Csip%3Aevil%3E&Contact=%3Csip%3Aevil%3E&"
       "Subject=hello%20there>\r\n",
       "sip:carol@127.0.0.1", "", "hello there", ""},
      {"unparsable Replaces left out", "Refer-To: <sip:carol@127.0.0.1?Replaces=a%20b%3B%3B>\r\n",
       "sip:carol@127.0.0.1", "", "", ""},
      {"compact form, method parameter dropped",
       "r: <sip:carol@127.0.0.1;transport=udp;method=INVITE>\r\nb: <sip:bob@127.0.0.1>\r\n",
       "sip:carol@127.0.0.1;transport=udp", "", "", "<sip:bob@127.0.0.1>"},
   };
   for (const Case& c : cases)
   {
      const SipMessage refer = referWith(c.headers);
      const SharedPtr<SipMessage> invite =
         node.dum->makeInviteSessionFromRefer(refer, SharedPtr<UserProfile>(), nullptr);
      ASSERT_TRUE(invite) << c.name;
      EXPECT_EQ(encoded(invite->header(h_RequestLine).uri()), Data(c.requestUri)) << c.name;
      EXPECT_EQ(invite->header(h_To).uri(), invite->header(h_RequestLine).uri()) << c.name;
      EXPECT_FALSE(invite->header(h_To).exists(p_tag)) << c.name;
      EXPECT_EQ(invite->exists(h_Replaces), *c.replaces != '\0') << c.name;
      if (invite->exists(h_Replaces))
      {
         const CallId& replaces = invite->header(h_Replaces);
         EXPECT_EQ(encoded(replaces), Data(c.replaces)) << c.name;
         // Read as the target's findInviteSession reads it.
         EXPECT_EQ(replaces.value(), Data("abc@host")) << c.name;
         EXPECT_EQ(replaces.param(p_toTag), Data("1")) << c.name;
         EXPECT_EQ(replaces.param(p_fromTag), Data("2")) << c.name;
         EXPECT_EQ(replaces.exists(p_earlyOnly), Data(c.replaces).find("early-only") != Data::npos)
            << c.name;
      }
      const Data subjectText = invite->exists(h_Subject) ? invite->header(h_Subject).value() : Data();
      EXPECT_EQ(subjectText, Data(c.subject)) << c.name;
      EXPECT_EQ(invite->exists(h_ReferredBy), *c.referredBy != '\0') << c.name;
      if (invite->exists(h_ReferredBy))
      {
         EXPECT_EQ(encoded(invite->header(h_ReferredBy)), Data(c.referredBy)) << c.name;
      }
      // Our own From, Call-ID, CSeq and Via, never the referrer's.
      EXPECT_EQ(Data::from(*invite).find("evil"), Data::npos) << c.name;
      EXPECT_NE(invite->header(h_CallId).value(), Data("refer-unit")) << c.name;
      EXPECT_EQ(invite->header(h_CSeq).method(), INVITE) << c.name;
   }
}

TEST_F(InviteFromReferTest, NoInviteWithoutAUsableReferTo)
{
   for (const char* headers : {"", "Refer-To: <<sip:\r\n"})
   {
      bool gone = false;
      const SipMessage refer = referWith(headers);
      const SharedPtr<SipMessage> invite = node.dum->makeInviteSessionFromRefer(
         refer, SharedPtr<UserProfile>(), ServerSubscriptionHandle(), nullptr,
         new WatchedSet(*node.dum, gone));
      EXPECT_FALSE(invite) << headers;
      EXPECT_TRUE(gone) << "the application's dialog set is not leaked: " << headers;
   }
   EXPECT_EQ(node.dum->dialogSetCount(), 0u);
}

// The Replaces an attended transfer puts in the Refer-To: escaped in the
// URI as the peer reads it from the wire, the same value once read back.
TEST_F(InviteFromReferTest, ReplacesSurvivesTheEscapingIntoTheReferTo)
{
   const char* const values[] = {
      "abc@192.0.2.1;to-tag=x1;from-tag=y2",
      "a%b?c&d=e;to-tag=t+1;from-tag=[f]",
   };
   for (const char* value : values)
   {
      NameAddr target("<sip:carol@127.0.0.1>");
      target.uri().setEmbeddedHeader("Replaces", value);
      const Data wire = encoded(target);
      EXPECT_EQ(wire.find(";to-tag"), Data::npos) << wire;
      const SipMessage refer = referWith(std::string("Refer-To: ") + wire.c_str() + "\r\n");
      EXPECT_EQ(refer.header(h_ReferTo).uri().embeddedHeader("Replaces"), Data(value)) << wire;
   }
}

} // namespace
