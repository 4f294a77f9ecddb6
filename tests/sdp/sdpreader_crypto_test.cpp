// The SDP reader: RFC 4568 crypto attributes and the parse failures that end
// a conversion.
#include "recon/sdp/SdpHelperResip.h"

#include "sipstack/rutil/ParseBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using resip::Data;
using resip::ParseBuffer;
using resip::SdpContents;
using sdpcontainer::SdpHelperResip;
using sdpcontainer::SdpMediaLine;
using Crypto = SdpMediaLine::SdpCryptoAttribute;
using Key = SdpMediaLine::SdpCryptoKey;

namespace
{

// Lifetime, MKI and MKI length are zero where the text leaves them out.
Key inlineKey(const char* key, std::uint32_t lifetime, std::uint32_t mki, std::uint32_t mkiLength)
{
   return Key{SdpMediaLine::CRYPTO_KEY_METHOD_INLINE, key, lifetime, mki, mkiLength};
}

struct CryptoCase
{
   const char* label;
   const char* value;
   Crypto expected;
};

// Sets what the table rows share and leaves the other fields at their defaults, so a row also
// states that the parser must not touch those.
Crypto crypto(std::uint32_t tag, SdpMediaLine::CryptoSuite suite, std::list<Key> keys)
{
   Crypto c;
   c.tag = tag;
   c.suite = suite;
   c.keyParams = std::move(keys);
   return c;
}

const std::vector<CryptoCase>& cryptoCases()
{
   // The lambda is called on the spot and its result initializes the static. That lets the table
   // be built once with ordinary statements, which the rows for session parameters and the FEC key
   // need.
   static const std::vector<CryptoCase> cases = [] {
      std::vector<CryptoCase> v;
      v.push_back({"key_only", "1 AES_CM_128_HMAC_SHA1_80 inline:S0V5",
                   crypto(1, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80, {inlineKey("S0V5", 0, 0, 0)})});
      // The lifetime may be written as a power: 2^20 is 1048576. In the last part, 1:4 gives MKI
      // value 1 and length 4.
      v.push_back({"power_lifetime_and_mki", "1 AES_CM_128_HMAC_SHA1_80 inline:S0V5|2^20|1:4",
                   crypto(1, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80,
                          {inlineKey("S0V5", 1048576, 1, 4)})});
      // The colon marks a part as the MKI even when it comes directly after the key, so the
      // lifetime stays 0 and 1 is not taken for it.
      v.push_back({"mki_without_lifetime", "2 AES_CM_128_HMAC_SHA1_32 inline:S0V5|1:4",
                   crypto(2, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32, {inlineKey("S0V5", 0, 1, 4)})});
      // 2147483648 is 2^31, one more than a signed 32-bit number can hold, so the field and the
      // parsing have to be unsigned.
      v.push_back({"plain_lifetime_at_the_end", "3 F8_128_HMAC_SHA1_80 inline:S0V5|2147483648",
                   crypto(3, SdpMediaLine::CRYPTO_SUITE_F8_128_HMAC_SHA1_80, {inlineKey("S0V5", 2147483648u, 0, 0)})});
      // 2^40 does not fit 32 bits and is held at the largest value, 4294967295. Plain truncation
      // would give 0, the same as no lifetime at all.
      v.push_back({"power_beyond_32_bits_is_held", "1 AES_CM_128_HMAC_SHA1_80 inline:S0V5|2^40",
                   crypto(1, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80,
                          {inlineKey("S0V5", 4294967295u, 0, 0)})});
      // A semicolon starts the next key, which has its own lifetime and MKI; the list keeps the
      // order of the text.
      v.push_back({"two_keys", "1 AES_CM_128_HMAC_SHA1_80 inline:QUFB|2^20|1:4;inline:QkJC|2^20|2:4",
                   crypto(1, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80,
                          {inlineKey("QUFB", 1048576, 1, 4), inlineKey("QkJC", 1048576, 2, 4)})});
      Crypto params = crypto(1, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80, {inlineKey("S0V5", 0, 0, 0)});
      params.kdr = 3;
      params.encryptSrtp = false;
      params.encryptSrtcp = false;
      params.authSrtp = false;
      params.fecOrder = SdpMediaLine::SRTP_FEC_ORDER_SRTP_FEC;
      params.wsh = 64;
      // Parameters the parser has no field for are kept as written and in order, with or without a
      // value.
      params.sessParams = {"FOO=bar", "BAZ"};
      v.push_back({"session_parameters",
                   "1 AES_CM_128_HMAC_SHA1_80 inline:S0V5 KDR=3 UNENCRYPTED_SRTP UNENCRYPTED_SRTCP "
                   "UNAUTHENTICATED_SRTP FEC_ORDER=SRTP_FEC WSH=64 FOO=bar BAZ",
                   params});
      Crypto fec = crypto(1, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80, {inlineKey("S0V5", 0, 0, 0)});
      fec.fecKeyMethod = SdpMediaLine::CRYPTO_KEY_METHOD_INLINE;
      fec.fecKey = "RkVD";
      fec.fecLifetime = 1024;
      fec.fecMkiValue = 5;
      fec.fecMkiLength = 2;
      // The FEC key follows the same grammar as a normal inline key: 2^10 gives 1024, and 5:2
      // gives MKI value 5 with length 2.
      v.push_back({"fec_key", "1 AES_CM_128_HMAC_SHA1_80 inline:S0V5 FEC_KEY=inline:RkVD|2^10|5:2", fec});
      // For a method other than inline, the bars and semicolons have no meaning to the parser. All
      // text up to the next space is taken as one key, and the method is NONE.
      v.push_back({"other_key_method_runs_to_the_space", "1 AES_CM_128_HMAC_SHA1_80 mikey:abc|def;x",
                   crypto(1, SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80,
                          {Key{SdpMediaLine::CRYPTO_KEY_METHOD_NONE, "abc|def;x", 0, 0, 0}})});
      return v;
   }();
   return cases;
}

class SdpReaderCrypto : public ::testing::TestWithParam<CryptoCase>
{
};

TEST_P(SdpReaderCrypto, ValueIsRead)
{
   Crypto got;
   ASSERT_TRUE(SdpHelperResip::parseCryptoLine(GetParam().value, got));
   // Compares the whole record. got started from the defaults, so a field that the value does not
   // name must still equal its default.
   EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, SdpReaderCrypto, ::testing::ValuesIn(cryptoCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SdpReaderCryptoLines, UnknownSuiteDropsTheLineAndKnownOnesKeepTheirOrder)
{
   const SdpContents body{Data("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n"
                               "m=audio 4000 RTP/SAVP 0\r\n"
                               "a=crypto:1 AES_256_CM_HMAC_SHA1_80 inline:S0V5\r\n"
                               "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:S0V5\r\n"
                               "a=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:S0V5\r\n")};
   std::unique_ptr<sdpcontainer::Sdp> sdp(SdpHelperResip::createSdpFromSdpContents(body));
   const auto& cryptos = sdp->getMediaLines().front()->cryptos;
   // The suite of tag 1 is not known, so that line alone is left out. The others keep the tags
   // they came with, 2 and 3, and are not numbered afresh.
   ASSERT_EQ(cryptos.size(), 2u);
   EXPECT_EQ(cryptos.front().tag, 2u);
   EXPECT_EQ(cryptos.back().tag, 3u);
}

// Values shorter than their grammar end the whole conversion with the parse
// buffer's error; nothing partly built is handed out (ASan sees no leak).
TEST(SdpReaderFailures, ShortValuesEndTheConversion)
{
   // Each entry breaks off or goes wrong at one point: "2^" lacks its exponent, "|1" after a
   // lifetime lacks the colon and length of an MKI, and the candidate without a port ends too
   // early. The tcap and acap entries carry a second line with a pcfg that refers to the
   // capability.
   const char* lines[] = {
      "a=crypto:x AES_CM_128_HMAC_SHA1_80 inline:S0V5",
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S0V5 KDR",
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S0V5|2^",
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S0V5|2^20|1",
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S0V5 WSH=",
      "a=remote-candidates:1 192.0.2.10",
      "a=candidate:1 1 udp 2130706431 192.0.2.10",
      "a=candidate:1 x udp 2130706431 192.0.2.10 4000",
      "a=rtcp:port",
      "a=tcap:one RTP/AVP\r\na=pcfg:1 t=1",
      "a=pcfg:1 a=1,x",
      "a=acap:\r\na=pcfg:1 a=1",
   };
   for (const char* line : lines)
   {
      // The rest of the body is well formed, so a failure can be put down to the inserted line.
      const SdpContents body{Data(std::string("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
                                              "m=audio 4000 RTP/AVP 0\r\n") +
                                  line + "\r\n")};
      // When the call throws, delete is never reached. Should it return, the session is freed all
      // the same and the missing exception is reported, with the offending line in the message.
      EXPECT_THROW(delete SdpHelperResip::createSdpFromSdpContents(body), ParseBuffer::Exception) << line;
   }
}

TEST(SdpReaderFailures, UnreadableBodyFailsWithTheStackParseException)
{
   // Built outside the check below, so constructing the contents must not throw; the error has to
   // come out of the conversion. Its type also differs from the one for bad attribute values, so a
   // caller has to be ready for both.
   const SdpContents body{Data("v=0\r\nthis is not sdp\r\n")};
   EXPECT_THROW(delete SdpHelperResip::createSdpFromSdpContents(body), resip::ParseException);
}

} // namespace
