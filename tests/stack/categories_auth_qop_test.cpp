// qop is written as the header it sits in requires: a quoted list of options
// in a challenge, a bare token in credentials and Authentication-Info.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "sipstack/stack/Auth.h"
#include "sipstack/stack/HeaderTypes.h"
#include "sipstack/stack/SipMessage.h"
#include "tests/stack/core_messages.h"

using namespace resip;

namespace
{

// Adds a freshly built Auth to a 200-style message under the given header and returns the whole
// encoded message. It is a template because the header tags differ in type.
template <class Tag>
std::string encodedAfterAdding(const Tag& tag, const Data& scheme)
{
   std::unique_ptr<SipMessage> m(SipMessage::make(Data(core_messages::kOk)));
   Auth a;
   if (!scheme.empty())
   {
      a.scheme() = scheme;
   }
   a.param(p_realm) = "atlanta.example.com";
   // Set last so that qop ends the header line; the callers search for it together with the line
   // end.
   a.param(p_qop) = "auth,auth-int";
   m->header(tag).push_back(a);
   std::ostringstream os;
   m->encode(os);
   return os.str();
}

} // namespace

TEST(AuthQop, QuotedInChallengesBareInAnswers)
{
   // The line end in the search string pins down the closing quote here, and its absence in the
   // bare forms below.
   EXPECT_NE(encodedAfterAdding(h_WWWAuthenticates, "Digest").find("qop=\"auth,auth-int\"\r\n"), std::string::npos);
   EXPECT_NE(encodedAfterAdding(h_ProxyAuthenticates, "Digest").find("qop=\"auth,auth-int\"\r\n"), std::string::npos);
   EXPECT_NE(encodedAfterAdding(h_Authorizations, "Digest").find("qop=auth,auth-int\r\n"), std::string::npos);
   EXPECT_NE(encodedAfterAdding(h_ProxyAuthorizations, "Digest").find("qop=auth,auth-int\r\n"), std::string::npos);
}

TEST(AuthQop, ReadChallengeEditedKeepsItsQuotesAndReadsBack)
{
   const std::string text = std::string(core_messages::kOk);
   // The challenge goes in before Content-Length, which keeps it among the headers. The base
   // message must contain that header, or the second substr() throws.
   const std::string withChallenge =
      text.substr(0, text.find("Content-Length")) +
      "WWW-Authenticate: Digest realm=\"a.example.com\", nonce=\"n1\", qop=\"auth\"\r\n" +
      text.substr(text.find("Content-Length"));
   std::unique_ptr<SipMessage> m(SipMessage::make(Data(withChallenge)));
   ASSERT_TRUE(m);
   // A reference into the message, so the edit below changes what encode() writes.
   Auth& challenge = m->header(h_WWWAuthenticates).front();
   challenge.param(p_qop) = "auth,auth-int";
   std::ostringstream os;
   m->encode(os);
   EXPECT_NE(os.str().find("qop=\"auth,auth-int\""), std::string::npos) << os.str();
   std::unique_ptr<SipMessage> again(SipMessage::make(Data(os.str())));
   ASSERT_TRUE(again);
   EXPECT_EQ(again->header(h_WWWAuthenticates).front().param(p_qop), "auth,auth-int");
}
