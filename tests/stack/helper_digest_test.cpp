// Digest arithmetic: request-digests against values computed independently
// (RFC 2617's worked example and md5sum over the documented concatenations),
// nonce-count text, qop choice, and the server's self-checking nonces.

#include <gtest/gtest.h>

#include "sipstack/stack/DigestAuth.h"
#include "sipstack/stack/Helper.h"

using resip::Data;
using resip::DigestAuth;
using resip::Helper;

namespace
{

// Pins the pieces of digest authentication on plain strings, without any SIP message. Each table
// case is computed twice, from the password and from a ready-made A1, and both must give the
// expected digest. Further tests take A1, A2 and the session A1 separately, then the count text
// and the choice of qop. The nonce tests pass the issue time and the current time as numbers, so
// ageing is exact and no clock is read.
struct DigestCase
{
   const char* name;
   const char* user;
   const char* password;
   const char* realm;
   const char* method;
   const char* uri;
   const char* nonce;
   const char* qop;
   const char* cnonce;
   const char* nc;
   const char* body;
   const char* expected;
};

// In no_qop the words given as cnonce and nc must have no effect on the digest. The last two cases
// differ only in the body, and their different digests show that auth-int covers it, the empty
// body included. Their nc is the text for a count of 10.
const DigestCase kDigestCases[] = {
   // RFC 2617 section 3.5.
   {"rfc2617_auth", "Mufasa", "Circle Of Life", "testrealm@host.com", "GET", "/dir/index.html",
    "dcbdc0a96b4eb3b8587296442b31dbc51e", "auth", "0a4f113b", "00000001", "",
    "6629fae49393a05397450978507c4ef1"},
   {"no_qop", "Mufasa", "Circle Of Life", "testrealm@host.com", "GET", "/dir/index.html",
    "dcbdc0a96b4eb3b8587296442b31dbc51e", "", "ignored", "ignored", "",
    "670fd8c2df070c60b045671b8b24ff02"},
   {"auth_int_body", "bob", "zanzibar", "biloxi.com", "INVITE", "sip:bob@biloxi.com", "abc123",
    "auth-int", "deadbeef", "0000000a", "v=0", "ae41d3c1d4b1e511c1464ec7cdb67746"},
   {"auth_int_empty_body", "bob", "zanzibar", "biloxi.com", "INVITE", "sip:bob@biloxi.com",
    "abc123", "auth-int", "deadbeef", "0000000a", "", "b243e96feab8e0c6ed34675e2b0f6f7d"},
};

class DigestResponse : public ::testing::TestWithParam<DigestCase>
{
};

TEST_P(DigestResponse, MatchesIndependentValue)
{
   const DigestCase& c = GetParam();
   // The password comes before the realm here but after it in makeA1 below; both are strings, so a
   // swap would compile and only change the digest.
   EXPECT_EQ(Helper::makeResponseMD5(c.user, c.password, c.realm, c.method, c.uri, c.nonce, c.qop,
                                     c.cnonce, c.nc, c.body),
             Data(c.expected));
   // The A1 route gives the same digest.
   const Data a1 = DigestAuth::makeA1(c.user, c.realm, c.password);
   // User, realm and password are not passed again, as A1 already contains them.
   EXPECT_EQ(Helper::makeResponseMD5WithA1(a1, c.method, c.uri, c.nonce, c.qop, c.cnonce, c.nc,
                                           c.body),
             Data(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DigestResponse, ::testing::ValuesIn(kDigestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DigestAuthParts, HashesAndSessionA1)
{
   EXPECT_EQ(DigestAuth::makeA1("Mufasa", "testrealm@host.com", "Circle Of Life"),
             Data("939e7578ed9e3c518a452acee763bce9"));
   EXPECT_EQ(DigestAuth::makeA2("GET", "/dir/index.html", "auth"),
             Data("39aff3a2bab6126f332b942af96d3366"));
   // The body only counts for auth-int.
   EXPECT_EQ(DigestAuth::makeA2("GET", "/dir/index.html", "auth", "some body"),
             Data("39aff3a2bab6126f332b942af96d3366"));
   // Hashes the ordinary A1 from above together with the nonce and cnonce. The result then stands
   // in for A1 in the response, while the remaining steps stay the same.
   const Data sessionA1 = DigestAuth::makeSessionA1("939e7578ed9e3c518a452acee763bce9",
                                                    "dcbdc0a96b4eb3b8587296442b31dbc51e", "0a4f113b");
   EXPECT_EQ(sessionA1, Data("5edb191b66dce1584c16cb7e7346fcee"));
   EXPECT_EQ(DigestAuth::makeResponseWithA1(sessionA1, "GET", "/dir/index.html",
                                            "dcbdc0a96b4eb3b8587296442b31dbc51e", "auth",
                                            "0a4f113b", "00000001"),
             Data("8e3825c57e897f5a0dec6c2d4e5059d0"));
}

// The width is fixed, so small counts are padded: 255 is ff and gets six leading zeros. The
// largest 32-bit count fills all eight digits, so no value is cut off.
TEST(DigestAuthParts, NonceCountIsEightLowerHexDigits)
{
   const struct
   {
      std::uint32_t count;
      const char* text;
   } cases[] = {{0, "00000000"}, {1, "00000001"}, {10, "0000000a"}, {255, "000000ff"},
                {0x1234abcd, "1234abcd"}, {0xffffffffu, "ffffffff"}};
   for (const auto& c : cases)
   {
      EXPECT_EQ(DigestAuth::nonceCountText(c.count), Data(c.text)) << c.count;
   }
}

// Options are compared as whole tokens, without regard to case, order, surrounding quotes or
// spaces. So "auth-int , AUTH" gives auth, in lower case, while authx is no match at all. An empty
// result means that there is no option we can use.
TEST(DigestAuthParts, ChooseQopPrefersAuth)
{
   const struct
   {
      const char* options;
      const char* chosen;
   } cases[] = {
      {"auth", "auth"},
      {"auth-int", "auth-int"},
      {"auth,auth-int", "auth"},
      {"auth-int, auth", "auth"},
      {"\"auth-int\"", "auth-int"},
      {"\"auth-int , AUTH\"", "auth"},
      {"", ""},
      {"token-only", ""},
      {"authx,auth-intx", ""},
   };
   for (const auto& c : cases)
   {
      EXPECT_EQ(DigestAuth::chooseQop(c.options), Data(c.chosen)) << c.options;
   }
}

// Issued at 1000 with a limit of 60, the nonce is still valid at 1060, because the limit itself is
// included, and stale at 1061. A limit of 0 switches the age check off, so even 999999 passes.
TEST(DigestAuthNonce, OwnNonceIsValidUntilItAges)
{
   const Data nonce = DigestAuth::makeNonce("example.com", 1000);
   using C = DigestAuth::NonceCheck;
   EXPECT_EQ(DigestAuth::checkNonce(nonce, "example.com", 1000, 60), C::Valid);
   EXPECT_EQ(DigestAuth::checkNonce(nonce, "example.com", 1060, 60), C::Valid);
   EXPECT_EQ(DigestAuth::checkNonce(nonce, "example.com", 1061, 60), C::Stale);
   EXPECT_EQ(DigestAuth::checkNonce(nonce, "example.com", 999999, 0), C::Valid);
   // Issued "later" than now: the clock went back; never accepted as fresh.
   EXPECT_EQ(DigestAuth::checkNonce(nonce, "example.com", 999, 60), C::Stale);
}

TEST(DigestAuthNonce, ForeignOrDamagedNoncesAreInvalid)
{
   const Data nonce = DigestAuth::makeNonce("example.com", 1000);
   Data flipped = nonce;
   // Picks a digit that differs from the present one, so the nonce is changed whatever it ends
   // with.
   flipped[flipped.size() - 1] = flipped[flipped.size() - 1] == '0' ? '1' : '0';
   Data otherStamp = nonce;
   // Changes the time stamp before the colon but keeps the check value after it, which no longer
   // fits.
   otherStamp[0] = otherStamp[0] == '1' ? '2' : '1';
   // Besides the two altered nonces: empty or missing halves, a stamp that is not a number, a
   // nonce without a colon, and a stamp too large for 64 bits.
   const Data cases[] = {
      flipped,
      otherStamp,
      Data(""),
      Data(":"),
      Data("1000"),
      Data("1000:"),
      Data("abc:") + nonce.substr(nonce.find(':') + 1),
      Data("dcbdc0a96b4eb3b8587296442b31dbc51e"),
      Data("123456789012345678901234567890:00"),
   };
   for (const Data& bad : cases)
   {
      // The time is the moment of issue, so age plays no part. The result must be Invalid rather
      // than Stale, which is kept for nonces that are our own.
      EXPECT_EQ(DigestAuth::checkNonce(bad, "example.com", 1000, 60), DigestAuth::NonceCheck::Invalid)
         << bad;
   }
   // The realm is part of what the nonce proves.
   EXPECT_EQ(DigestAuth::checkNonce(nonce, "other.example.com", 1000, 60),
             DigestAuth::NonceCheck::Invalid);
}

} // namespace
