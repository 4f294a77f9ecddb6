// Digest authentication at message level: answering a challenge from the
// wire (checked against digests computed independently with md5sum),
// challenge building, and the server's check of a request's credentials.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "sipstack/rutil/Time.h"
#include "sipstack/stack/Auth.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/DigestAuth.h"
#include "sipstack/stack/Helper.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/SipMessage.h"
#include "sipstack/stack/StatusLine.h"

using namespace resip;

namespace
{

// Runs the digest exchange from both ends over real SIP text. The client tests parse a fixed
// REGISTER and a challenge, let Helper::addAuthorization put credentials into the request, and
// inspect them. The server tests build a challenge with Helper::makeChallenge, answer it with that
// same client call and pass the result to Helper::authenticateRequest. Messages are encoded and
// parsed again between the two sides, so the checks cover what survives on the wire. The nonce
// count lives in the caller's variable and is advanced in place. A failed parse is recorded but
// still returns null, so a test must assert on the pointer before using it.
std::unique_ptr<SipMessage> parse(const Data& text)
{
   std::unique_ptr<SipMessage> msg(SipMessage::make(text));
   EXPECT_TRUE(msg) << text;
   return msg;
}

// The result shares nothing with msg: it is built only from the encoded text, so a parameter that
// the encoder drops or misquotes shows up as a failed check.
std::unique_ptr<SipMessage> wire(const SipMessage& msg)
{
   std::ostringstream os;
   msg.encode(os);
   return parse(Data(os.str()));
}

// The method and the request URI go into every expected digest of kClientCases, and the empty body
// into the auth-int one. Changing any of these means computing the digests anew; the other headers
// do not enter them.
const char* const kRegister =
   "REGISTER sip:biloxi.com SIP/2.0\r\n"
   "Via: SIP/2.0/UDP bobspc.biloxi.com:5060;branch=z9hG4bKnashds7\r\n"
   "Max-Forwards: 70\r\n"
   "To: Bob <sip:bob@biloxi.com>\r\n"
   "From: Bob <sip:bob@biloxi.com>;tag=456248\r\n"
   "Call-ID: 843817637684230@998sdasdh09\r\n"
   "CSeq: 1826 REGISTER\r\n"
   "Contact: <sip:bob@192.0.2.4>\r\n"
   "Content-Length: 0\r\n"
   "\r\n";

// authLines holds complete header lines, each with its own CRLF, and goes in just before
// Content-Length; an empty string gives a 401 with no challenge at all. The status stays 401 even
// for a Proxy-Authenticate line, so that case also shows that the header, not the status code,
// decides where the credential goes.
Data challengeText(const char* authLines)
{
   return Data("SIP/2.0 401 Unauthorized\r\n"
               "Via: SIP/2.0/UDP bobspc.biloxi.com:5060;branch=z9hG4bKnashds7\r\n"
               "To: Bob <sip:bob@biloxi.com>;tag=2493k59kd\r\n"
               "From: Bob <sip:bob@biloxi.com>;tag=456248\r\n"
               "Call-ID: 843817637684230@998sdasdh09\r\n"
               "CSeq: 1826 REGISTER\r\n") +
          Data(authLines) + "Content-Length: 0\r\n\r\n";
}

// One challenge and the credential it must produce. An empty qop or algorithm means that the
// parameter must be absent from the credential, not present with an empty value.
struct ClientCase
{
   // Becomes part of the test's name, so it must be unique and use only letters, digits and
   // underscores.
   const char* name;
   const char* challengeLines;
   const char* header;  // where the credential must appear
   const char* qop;     // expected qop ("" none)
   const char* algorithm;
   const char* response;  // md5sum over the RFC 2617 concatenations
   // True when the challenge carries an opaque value, which the credential must then return
   // unchanged.
   bool opaque;
};

// All cases share the nonce, user, password and cnonce, so the digests differ only through qop and
// algorithm. The first offers both qops and expects auth. The third has no qop, so its digest
// leaves out count and cnonce, and its lower-case scheme must still be recognised. The last hashes
// nonce and cnonce into A1 first, as MD5-sess demands.
const ClientCase kClientCases[] = {
   {"qop_auth_preferred",
    "WWW-Authenticate: Digest realm=\"biloxi.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n",
    "Authorization", "auth", "", "9e2d1006810044fd79f39476209ae31a", true},
   {"auth_int_only",
    "WWW-Authenticate: Digest realm=\"biloxi.com\", qop=\"auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"\r\n",
    "Authorization", "auth-int", "", "21b30cb3720f1d6f22eba30b35c52265", false},
   {"rfc2069_no_qop",
    "WWW-Authenticate: digest realm=\"biloxi.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "algorithm=MD5\r\n",
    "Authorization", "", "MD5", "4441045a8075db3ead543693997e2a0e", false},
   {"proxy_md5_sess",
    "Proxy-Authenticate: Digest realm=\"biloxi.com\", qop=auth, algorithm=MD5-sess, "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"\r\n",
    "Proxy-Authorization", "auth", "MD5-sess", "d20652dbd76d31d860900c50052719f5", false},
};

class AnswerChallenge : public ::testing::TestWithParam<ClientCase>
{
};

TEST_P(AnswerChallenge, CredentialMatchesIndependentDigest)
{
   const ClientCase& c = GetParam();
   auto request = parse(kRegister);
   auto challenge = parse(challengeText(c.challengeLines));
   ASSERT_TRUE(request && challenge);
   // The count is raised before it is used: starting from 0, the first answer with a qop carries
   // 00000001 and leaves 1 here.
   std::uint32_t nc = 0;
   ASSERT_TRUE(Helper::addAuthorization(*request, *challenge, "bob", "zanzibar", "0a4f113b", nc));
   auto sent = wire(*request);
   ASSERT_TRUE(sent);

   // Selects both the header to read and the one that must stay absent, so a credential put in the
   // wrong place, or in both, fails.
   const bool proxy = Data(c.header) == "Proxy-Authorization";
   const auto& creds = proxy ? sent->header(h_ProxyAuthorizations) : sent->header(h_Authorizations);
   EXPECT_FALSE(proxy ? sent->exists(h_Authorizations) : sent->exists(h_ProxyAuthorizations));
   ASSERT_EQ(creds.size(), 1u);
   const Auth& cred = creds.front();
   EXPECT_EQ(cred.scheme(), Data("Digest"));
   EXPECT_EQ(cred.param(p_username), Data("bob"));
   EXPECT_EQ(cred.param(p_realm), Data("biloxi.com"));
   EXPECT_EQ(cred.param(p_nonce), Data("dcd98b7102dd2f0e8b11d0f600bfb0c093"));
   EXPECT_EQ(cred.param(p_uri), Data("sip:biloxi.com"));
   EXPECT_EQ(cred.param(p_response), Data(c.response));
   // Without a qop the server has no use for a count or cnonce, so neither may be sent, and the
   // caller's counter must not move.
   if (Data(c.qop).empty())
   {
      EXPECT_FALSE(cred.exists(p_qop));
      EXPECT_FALSE(cred.exists(p_nc));
      EXPECT_FALSE(cred.exists(p_cnonce));
      EXPECT_EQ(nc, 0u);
   }
   else
   {
      EXPECT_EQ(cred.param(p_qop), Data(c.qop));
      EXPECT_EQ(cred.param(p_nc), Data("00000001"));
      EXPECT_EQ(cred.param(p_cnonce), Data("0a4f113b"));
      EXPECT_EQ(nc, 1u);
   }
   // The algorithm is repeated only if the challenge named one; the MD5 default is not spelled
   // out.
   if (Data(c.algorithm).empty())
   {
      EXPECT_FALSE(cred.exists(p_algorithm));
   }
   else
   {
      EXPECT_EQ(cred.param(p_algorithm), Data(c.algorithm));
   }
   EXPECT_EQ(cred.exists(p_opaque), c.opaque);
   if (c.opaque)
   {
      EXPECT_EQ(cred.param(p_opaque), Data("5ccc069c403ebaf9f0171e9517f40e41"));
   }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerChallenge, ::testing::ValuesIn(kClientCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A challenge that cannot be answered must leave both the request and the caller's count as they
// were, so the caller can give up without undoing anything.
TEST(AnswerChallengeRules, UnusableChallengesAddNothing)
{
   // In order: another scheme, an unsupported algorithm, no nonce, no realm, a qop that is neither
   // auth nor auth-int, a line that does not parse, and a response without any challenge.
   const char* const cases[] = {
      "WWW-Authenticate: Basic realm=\"biloxi.com\"\r\n",
      "WWW-Authenticate: Digest realm=\"biloxi.com\", algorithm=SHA-256, nonce=\"abc\"\r\n",
      "WWW-Authenticate: Digest realm=\"biloxi.com\"\r\n",
      "WWW-Authenticate: Digest nonce=\"abc\"\r\n",
      "WWW-Authenticate: Digest realm=\"biloxi.com\", nonce=\"abc\", qop=\"auth-conf\"\r\n",
      "WWW-Authenticate: Digest realm=\"biloxi.com\", ,, nonce=\r\n",
      "",
   };
   for (const char* lines : cases)
   {
      // Parsed anew for each case, so a credential wrongly added by one case cannot be blamed on
      // the next.
      auto request = parse(kRegister);
      auto challenge = parse(challengeText(lines));
      ASSERT_TRUE(request && challenge) << lines;
      // Starts away from zero so that a reset would be noticed as well as an increment.
      std::uint32_t nc = 7;
      EXPECT_FALSE(Helper::addAuthorization(*request, *challenge, "bob", "zanzibar", "c", nc)) << lines;
      EXPECT_EQ(nc, 7u) << lines;
      EXPECT_FALSE(request->exists(h_Authorizations)) << lines;
   }
}

// A credential is replaced by realm. The first response challenges for two realms and yields two
// credentials; the second challenges for one of them, so one credential is renewed and the other
// stays.
TEST(AnswerChallengeRules, ReChallengeReplacesSameRealmAndCounts)
{
   auto request = parse(kRegister);
   auto first = parse(challengeText(
      "WWW-Authenticate: Digest realm=\"biloxi.com\", qop=\"auth\", nonce=\"n1\"\r\n"
      "WWW-Authenticate: Digest realm=\"other.com\", qop=\"auth\", nonce=\"n2\"\r\n"));
   auto second = parse(challengeText(
      "WWW-Authenticate: Digest realm=\"biloxi.com\", qop=\"auth\", nonce=\"n3\", stale=true\r\n"));
   ASSERT_TRUE(request && first && second);
   std::uint32_t nc = 0;
   ASSERT_TRUE(Helper::addAuthorization(*request, *first, "bob", "zanzibar", "c1", nc));
   EXPECT_EQ(nc, 1u);
   ASSERT_EQ(request->header(h_Authorizations).size(), 2u);
   // Both answers of one call carry the same count.
   for (const Auth& a : request->header(h_Authorizations))
   {
      EXPECT_EQ(a.param(p_nc), Data("00000001"));
   }
   // Without a reset the count goes on (the caller resets it for a new nonce).
   ASSERT_TRUE(Helper::addAuthorization(*request, *second, "bob", "zanzibar", "c1", nc));
   // The nonce n3 is new, yet the count goes from 1 to 2, because addAuthorization only sees the
   // number it is handed and does not compare nonces.
   EXPECT_EQ(nc, 2u);
   auto sent = wire(*request);
   ASSERT_TRUE(sent);
   const auto& creds = sent->header(h_Authorizations);
   ASSERT_EQ(creds.size(), 2u);
   // Counted apart from the list size: two credentials for the renewed realm with the other realm
   // lost would also make two entries.
   int biloxi = 0;
   for (const Auth& a : creds)
   {
      if (a.param(p_realm) == "biloxi.com")
      {
         ++biloxi;
         EXPECT_EQ(a.param(p_nonce), Data("n3"));
         EXPECT_EQ(a.param(p_nc), Data("00000002"));
      }
      else
      {
         // The second challenge did not mention this realm, so its answer to the first one must
         // survive.
         EXPECT_EQ(a.param(p_nonce), Data("n2"));
      }
   }
   EXPECT_EQ(biloxi, 1);
}

TEST(MakeChallenge, ShapeOfTheChallenge)
{
   auto request = parse(kRegister);
   ASSERT_TRUE(request);
   const struct
   {
      bool useAuth;
      bool useAuthInt;
      bool stale;
      bool proxy;
      const char* qop;  // as read back; "" none
   } cases[] = {
      {true, false, false, false, "auth"},
      {true, true, false, false, "auth,auth-int"},
      {false, true, true, true, "auth-int"},
      {false, false, true, false, ""},
   };
   for (const auto& c : cases)
   {
      // The arguments are not in the order of the case's fields: stale and proxy come between the
      // two qop switches. All four are bool, so a swap would compile silently.
      auto built = Helper::makeChallenge(*request, "biloxi.com", c.useAuth, c.stale, c.proxy, c.useAuthInt);
      auto response = wire(*built);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->header(h_StatusLine).statusCode(), c.proxy ? 407 : 401);
      EXPECT_EQ(response->header(h_StatusLine).reason(),
                Data(c.proxy ? "Proxy Authentication Required" : "Unauthorized"));
      // The request's To has no tag, so the one found here was added while the response was built.
      EXPECT_FALSE(response->header(h_To).param(p_tag).empty());
      const auto& list = c.proxy ? response->header(h_ProxyAuthenticates) : response->header(h_WWWAuthenticates);
      EXPECT_FALSE(c.proxy ? response->exists(h_WWWAuthenticates) : response->exists(h_ProxyAuthenticates));
      ASSERT_EQ(list.size(), 1u);
      const Auth& ch = list.front();
      EXPECT_EQ(ch.scheme(), Data("Digest"));
      EXPECT_EQ(ch.param(p_realm), Data("biloxi.com"));
      EXPECT_EQ(ch.param(p_algorithm), Data("MD5"));
      // The clock counts microseconds, hence the division to get seconds. The nonce was made
      // moments ago for this realm, well inside the 60-second limit.
      EXPECT_EQ(DigestAuth::checkNonce(ch.param(p_nonce), "biloxi.com",
                                       ResipClock::getSystemTime() / 1000000u, 60),
                DigestAuth::NonceCheck::Valid);
      // With both qops switched off the parameter is left out altogether, which gives the older
      // challenge form without qop.
      EXPECT_EQ(ch.exists(p_qop), Data(c.qop).size() > 0);
      if (ch.exists(p_qop))
      {
         EXPECT_EQ(ch.param(p_qop), Data(c.qop));
      }
      EXPECT_EQ(ch.exists(p_stale), c.stale);
      // Ties the two sides together: whatever challenge the server builds, even one without qop,
      // must be one the client agrees to answer.
      EXPECT_TRUE(Helper::isUsableChallenge(ch));
   }
   // qop-options is a quoted string on the wire.
   auto built = Helper::makeChallenge(*request, "biloxi.com", true, false, false, true);
   // Looks at the raw text because the parsed parameter reads back without its quotes. Unquoted,
   // the comma would split the value into two parameters.
   std::ostringstream os;
   built->encode(os);
   EXPECT_NE(os.str().find("qop=\"auth,auth-int\""), std::string::npos) << os.str();
}

// Server side: a request answered by our own client code for a challenge of
// our own server code, then damaged in the ways that matter.
class ServerCheck : public ::testing::Test
{
protected:
   // Plays a complete exchange and returns the request as the server would receive it. With
   // nonceOverride the nonce is swapped before the client answers, so the digest is correct for
   // that nonce and only the server's nonce check can object to it.
   std::unique_ptr<SipMessage> answered(bool useAuth, bool useAuthInt, bool proxy,
                                        const Data& password = "zanzibar",
                                        const Data* nonceOverride = nullptr)
   {
      // The body is not empty, so that auth-int has something to cover; Content-Length must stay
      // equal to its 5 bytes.
      auto request = parse(
         "MESSAGE sip:bob@biloxi.com SIP/2.0\r\n"
         "Via: SIP/2.0/UDP pc33.atlanta.com;branch=z9hG4bK776asdhds\r\n"
         "Max-Forwards: 70\r\n"
         "To: <sip:bob@biloxi.com>\r\n"
         "From: <sip:alice@atlanta.com>;tag=49583\r\n"
         "Call-ID: asd88asd77a@1.2.3.4\r\n"
         "CSeq: 1 MESSAGE\r\n"
         "Content-Type: text/plain\r\n"
         "Content-Length: 5\r\n\r\n"
         "hello");
      auto challenge = Helper::makeChallenge(*request, realm, useAuth, false, proxy, useAuthInt);
      if (nonceOverride)
      {
         auto& list = proxy ? challenge->header(h_ProxyAuthenticates) : challenge->header(h_WWWAuthenticates);
         list.front().param(p_nonce) = *nonceOverride;
      }
      // The client answers the parsed copy, so the server's quoting and encoding are part of what
      // is tested.
      auto wired = wire(*challenge);
      std::uint32_t nc = 0;
      EXPECT_TRUE(Helper::addAuthorization(*request, *wired, "alice", password, Helper::computeCnonce(), nc));
      return wire(*request);
   }

   const Data realm = "biloxi.com";
};

TEST_F(ServerCheck, RoundTripsAuthenticate)
{
   // In order: auth only, both qops, auth-int only, no qop, and auth asked for by a proxy.
   const struct
   {
      bool useAuth, useAuthInt, proxy;
   } cases[] = {{true, false, false}, {true, true, false}, {false, true, false},
                {false, false, false}, {true, false, true}};
   for (const auto& c : cases)
   {
      auto request = answered(c.useAuth, c.useAuthInt, c.proxy);
      ASSERT_TRUE(request);
      EXPECT_EQ(Helper::authenticateRequest(*request, realm, "zanzibar", 60, c.proxy), Helper::Authenticated)
         << c.useAuth << c.useAuthInt << c.proxy;
      // The same check for a server that stores only the hash of user, realm and password instead
      // of the password itself.
      EXPECT_EQ(Helper::authenticateRequestWithA1(*request, realm,
                                                  DigestAuth::makeA1("alice", realm, "zanzibar"), 60, c.proxy),
                Helper::Authenticated);
      // Looked for in the other header: nothing there.
      EXPECT_EQ(Helper::authenticateRequest(*request, realm, "zanzibar", 60, !c.proxy), Helper::Failed);
   }
}

TEST_F(ServerCheck, WrongSecretsRealmsAndNonces)
{
   auto request = answered(true, false, false);
   ASSERT_TRUE(request);
   // The nonce is fresh and the credential well formed, so only the password can make this fail.
   EXPECT_EQ(Helper::authenticateRequest(*request, realm, "wrong"), Helper::Failed);
   EXPECT_EQ(Helper::authenticateRequestWithA1(*request, realm, DigestAuth::makeA1("alice", realm, "x")),
             Helper::Failed);
   // The credential names another realm than the one asked for, so it does not count, although its
   // digest is correct for its own realm.
   EXPECT_EQ(Helper::authenticateRequest(*request, "atlanta.com", "zanzibar"), Helper::Failed);

   // A digest that is right for a nonce we never issued.
   const Data foreign = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
   auto forged = answered(true, false, false, "zanzibar", &foreign);
   ASSERT_TRUE(forged);
   EXPECT_EQ(Helper::authenticateRequest(*forged, realm, "zanzibar"), Helper::Failed);

   // A request without credentials.
   auto bare = parse(
      "OPTIONS sip:bob@biloxi.com SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
      "To: <sip:bob@biloxi.com>\r\nFrom: <sip:a@b>;tag=1\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\n"
      "Content-Length: 0\r\n\r\n");
   ASSERT_TRUE(bare);
   EXPECT_EQ(Helper::authenticateRequest(*bare, realm, "zanzibar"), Helper::Failed);
}

TEST_F(ServerCheck, OldNonceIsExpiredOnlyWithTheRightDigest)
{
   // Issued an hour ago by our own code, so it is genuine and only its age can be objected to.
   const Data old = DigestAuth::makeNonce(realm, ResipClock::getSystemTime() / 1000000u - 3600);
   auto request = answered(true, false, false, "zanzibar", &old);
   ASSERT_TRUE(request);
   // The age of 3600 s is over the limit of 60. The next two calls pass with the same request: 0
   // turns the age limit off, and 7200 is above the age.
   EXPECT_EQ(Helper::authenticateRequest(*request, realm, "zanzibar", 60), Helper::Expired);
   EXPECT_EQ(Helper::authenticateRequest(*request, realm, "zanzibar", 0), Helper::Authenticated);
   EXPECT_EQ(Helper::authenticateRequest(*request, realm, "zanzibar", 7200), Helper::Authenticated);
   auto wrong = answered(true, false, false, "guess", &old);
   ASSERT_TRUE(wrong);
   // Expired would tell the client that its password was right and only the nonce was too old, so
   // a wrong digest must give Failed whatever the nonce's age.
   EXPECT_EQ(Helper::authenticateRequest(*wrong, realm, "zanzibar", 60), Helper::Failed);
}

TEST_F(ServerCheck, AuthIntCoversTheBody)
{
   auto request = answered(false, true, false);
   ASSERT_TRUE(request);
   // Must hold first; otherwise the failure below would not prove that the changed body caused it.
   ASSERT_EQ(Helper::authenticateRequest(*request, realm, "zanzibar"), Helper::Authenticated);
   // A body changed on the way.
   std::ostringstream os;
   request->encode(os);
   std::string text = os.str();
   // Searches from the end, where the body is. The replacement has the same length, so
   // Content-Length still fits and the message parses.
   text.replace(text.rfind("hello"), 5, "HELLO");
   auto changed = parse(Data(text));
   ASSERT_TRUE(changed);
   EXPECT_EQ(Helper::authenticateRequest(*changed, realm, "zanzibar"), Helper::Failed);
}

TEST_F(ServerCheck, DamagedCredentials)
{
   auto request = answered(true, false, false);
   ASSERT_TRUE(request);
   const Auth good = request->header(h_Authorizations).front();
   // BadlyFormed is for a credential that lacks a needed parameter or has an unusable nc or qop.
   // Failed is for one that can be read but whose digest does not match or whose algorithm is not
   // supported. The last case shows that the digest's hex digits are compared without regard to
   // case.
   const struct
   {
      const char* name;
      // A plain function pointer is enough because none of the lambdas captures anything.
      void (*damage)(Auth&);
      Helper::AuthResult expected;
   } cases[] = {
      {"no response", [](Auth& a) { a.remove(p_response); }, Helper::BadlyFormed},
      {"no username", [](Auth& a) { a.remove(p_username); }, Helper::BadlyFormed},
      {"no nonce", [](Auth& a) { a.remove(p_nonce); }, Helper::BadlyFormed},
      {"no uri", [](Auth& a) { a.remove(p_uri); }, Helper::BadlyFormed},
      {"no nc", [](Auth& a) { a.remove(p_nc); }, Helper::BadlyFormed},
      {"no cnonce", [](Auth& a) { a.remove(p_cnonce); }, Helper::BadlyFormed},
      {"short nc", [](Auth& a) { a.param(p_nc) = "1"; }, Helper::BadlyFormed},
      {"unknown qop", [](Auth& a) { a.param(p_qop) = "auth-conf"; }, Helper::BadlyFormed},
      {"other algorithm", [](Auth& a) { a.param(p_algorithm) = "SHA-256"; }, Helper::Failed},
      {"other user", [](Auth& a) { a.param(p_username) = "mallory"; }, Helper::Failed},
      {"other uri", [](Auth& a) { a.param(p_uri) = "sip:carol@biloxi.com"; }, Helper::Failed},
      {"other nc", [](Auth& a) { a.param(p_nc) = "00000002"; }, Helper::Failed},
      {"upper-case digest", [](Auth& a) { a.param(p_response).uppercase(); }, Helper::Authenticated},
   };
   for (const auto& c : cases)
   {
      auto copy = std::make_unique<SipMessage>(*request);
      Auth damaged = good;
      c.damage(damaged);
      // Emptied first, since the intact credential next to the damaged one would still
      // authenticate the request.
      copy->header(h_Authorizations).clear();
      copy->header(h_Authorizations).push_back(damaged);
      auto sent = wire(*copy);
      ASSERT_TRUE(sent) << c.name;
      EXPECT_EQ(Helper::authenticateRequest(*sent, realm, "zanzibar"), c.expected) << c.name;
   }

   // A credential header that does not parse at all.
   std::ostringstream os;
   request->encode(os);
   std::string text = os.str();
   const auto at = text.find("Authorization: ");
   ASSERT_NE(at, std::string::npos);
   // Puts the broken line ahead of the good one, so the server must skip it and go on to the next
   // credential.
   text.insert(at, "Authorization: Digest ,,=\"\r\n");
   auto garbled = parse(Data(text));
   ASSERT_TRUE(garbled);
   // The good credential after it still counts.
   EXPECT_EQ(Helper::authenticateRequest(*garbled, realm, "zanzibar"), Helper::Authenticated);
   // Starts again from the unmodified text, for which the offset in at is still right. The
   // replacement stops before the CRLF, so the header line stays terminated and the rest of the
   // message parses.
   text = os.str();
   const auto end = text.find("\r\n", at);
   text.replace(at, end - at, "Authorization: Digest ,,=\"");
   auto onlyGarbled = parse(Data(text));
   ASSERT_TRUE(onlyGarbled);
   // With no readable credential left the result is BadlyFormed, not the Failed given to a request
   // that has no credentials.
   EXPECT_EQ(Helper::authenticateRequest(*onlyGarbled, realm, "zanzibar"), Helper::BadlyFormed);
}

} // namespace
