// The SDP model's enumeration text tables, read both ways.

#include "recon/sdp/Sdp.h"
#include "recon/sdp/SdpCandidate.h"
#include "recon/sdp/SdpCandidatePair.h"
#include "recon/sdp/SdpMediaLine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using sdpcontainer::Sdp;
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpCandidatePair;
using sdpcontainer::SdpMediaLine;

// One row describes one enumeration as plain ints and texts, so that a single test body can check
// enumerations of different C++ types.
struct EnumTable
{
   // Also becomes the last part of the test name, so it must be unique among the rows and hold
   // only letters, digits and underscores.
   const char* name;
   std::vector<std::string> texts;       // index = value
   std::function<const char*(int)> text; // value to table text
   std::function<int(const char*)> parse; // empty when there is no parser
   int firstAccepted;                     // lowest value the parser can return for its own text
   int fallback;                          // what any other text gives
};

// GoogleTest finds this function by argument lookup and prints the name in its messages. Without
// it a failing parameter would be shown as raw bytes.
void PrintTo(const EnumTable& t, std::ostream* os)
{
   *os << t.name;
}

// E has to be named by the caller because the returned function takes an int, while Fn is deduced.
// The cast does no range check, which lets a test pass values such as -1 through to the text
// function.
template <class E, class Fn>
std::function<const char*(int)> textOf(Fn fn)
{
   return [fn](int v) { return fn(static_cast<E>(v)); };
}

// Turns the parser's enumeration result into an int, so parsers with different return types fit
// the same field.
template <class Fn>
std::function<int(const char*)> parserOf(Fn fn)
{
   return [fn](const char* t) { return static_cast<int>(fn(t)); };
}

std::string lower(std::string s)
{
   for (char& c : s)
   {
      // The step through unsigned char is required: std::tolower is undefined for a negative value
      // other than EOF, and plain char may be signed.
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   }
   return s;
}

// Mixed case: every other letter upper case.
std::string mixed(std::string s)
{
   // Lowering first makes the result independent of the input's case. Positions are counted, not
   // letters, so "RTP/AVP" becomes "RtP/AvP" with the slash taking up a place.
   s = lower(s);
   for (std::size_t i = 0; i < s.size(); i += 2)
   {
      s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
   }
   return s;
}

// Built on the first call and kept for the rest of the run, so the reference stays valid and does
// not depend on the order in which globals are initialised.
const std::vector<EnumTable>& tables()
{
   // A text's position must equal its enumerator's value, so a new enumerator goes at the matching
   // index. An empty {} in fourth place marks an enumeration without a parser. The last two
   // numbers are usually 1 and 0: "NONE" is not accepted as such and ends up at 0 as the fallback.
   // MediaType and TransportProtocolType use 2 and 1, so both "NONE" and "UNKNOWN" give 1.
   // PreconditionStrength uses 0 and 2, because its value 0 is a real text, "MANDATORY", and its
   // "NONE" sits at 2.
   static const std::vector<EnumTable> all = {
      {"NetType", {"NONE", "IN"}, textOf<Sdp::NetType>(&Sdp::getNetTypeString), {}, 0, 0},
      {"AddressType",
       {"NONE", "IP4", "IP6"},
       textOf<Sdp::AddressType>(&Sdp::getAddressTypeString),
       parserOf(&Sdp::getAddressTypeFromString),
       1,
       0},
      {"BandwidthType",
       {"NONE", "CT", "AS", "TIAS", "RS", "RR"},
       textOf<Sdp::BandwidthType>(&Sdp::getBandwidthTypeString),
       parserOf(&Sdp::getBandwidthTypeFromString),
       1,
       0},
      {"ConferenceType",
       {"NONE", "BROADCAST", "MODERATED", "TEST", "H332"},
       textOf<Sdp::ConferenceType>(&Sdp::getConferenceTypeString),
       parserOf(&Sdp::getConferenceTypeFromString),
       1,
       0},
      {"GroupSemantics",
       {"NONE", "LS", "FID", "SRF", "ANAT"},
       textOf<Sdp::GroupSemantics>(&Sdp::getGroupSemanticsString),
       parserOf(&Sdp::getGroupSemanticsFromString),
       1,
       0},
      {"TransportType",
       {"NONE", "UDP", "TCP-SO", "TCP-ACT", "TCP-PASS", "TLS-SO", "TLS-ACT", "TLS-PASS"},
       textOf<SdpCandidate::TransportType>(&SdpCandidate::getTransportTypeString),
       parserOf(&SdpCandidate::getTransportTypeFromString),
       1,
       0},
      {"CandidateType",
       {"NONE", "HOST", "SRFLX", "PRFLX", "RELAY"},
       textOf<SdpCandidate::CandidateType>(&SdpCandidate::getCandidateTypeString),
       parserOf(&SdpCandidate::getCandidateTypeFromString),
       1,
       0},
      {"CheckState",
       {"FROZEN", "WAITING", "INPROGRESS", "SUCCEEDED", "FAILED"},
       textOf<SdpCandidatePair::CheckState>(&SdpCandidatePair::getCheckStateString),
       {},
       0,
       0},
      {"OffererType",
       {"LOCAL", "REMOTE"},
       textOf<SdpCandidatePair::OffererType>(&SdpCandidatePair::getOffererTypeString),
       {},
       0,
       0},
      {"MediaType",
       {"NONE", "UNKNOWN", "AUDIO", "VIDEO", "TEXT", "APPLICATION", "MESSAGE"},
       textOf<SdpMediaLine::MediaType>(&SdpMediaLine::getMediaTypeString),
       parserOf(&SdpMediaLine::getMediaTypeFromString),
       2,
       1},
      {"TransportProtocolType",
       {"NONE", "UNKNOWN", "UDP", "RTP/AVP", "RTP/SAVP", "RTP/SAVPF", "TCP", "TCP/RTP/AVP", "TCP/TLS", "UDP/TLS",
        "DCCP/TLS", "DCCP/TLS/RTP/SAVP", "UDP/TLS/RTP/SAVP", "TCP/TLS/RTP/SAVP"},
       textOf<SdpMediaLine::TransportProtocolType>(&SdpMediaLine::getTransportProtocolTypeString),
       parserOf(&SdpMediaLine::getTransportProtocolTypeFromString),
       2,
       1},
      {"EncryptionMethod",
       {"NONE", "CLEAR", "BASE64", "URI", "PROMPT"},
       textOf<SdpMediaLine::EncryptionMethod>(&SdpMediaLine::getEncryptionMethodString),
       {},
       0,
       0},
      {"Direction",
       {"NONE", "SENDRECV", "SENDONLY", "RECVONLY", "INACTIVE"},
       textOf<SdpMediaLine::Direction>(&SdpMediaLine::getDirectionString),
       {},
       0,
       0},
      {"Orientation",
       {"NONE", "PORTRAIT", "LANDSCAPE", "SEASCAPE"},
       textOf<SdpMediaLine::Orientation>(&SdpMediaLine::getOrientationString),
       parserOf(&SdpMediaLine::getOrientationFromString),
       1,
       0},
      {"TcpSetup",
       {"NONE", "ACTIVE", "PASSIVE", "ACTPASS", "HOLDCONN"},
       textOf<SdpMediaLine::TcpSetup>(&SdpMediaLine::getTcpSetupString),
       parserOf(&SdpMediaLine::getTcpSetupFromString),
       1,
       0},
      {"TcpConnection",
       {"NONE", "NEW", "EXISTING"},
       textOf<SdpMediaLine::TcpConnection>(&SdpMediaLine::getTcpConnectionString),
       parserOf(&SdpMediaLine::getTcpConnectionFromString),
       1,
       0},
      {"CryptoSuite",
       {"NONE", "AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32", "F8_128_HMAC_SHA1_80"},
       textOf<SdpMediaLine::CryptoSuite>(&SdpMediaLine::getCryptoSuiteString),
       parserOf(&SdpMediaLine::getCryptoSuiteFromString),
       1,
       0},
      {"CryptoKeyMethod",
       {"NONE", "INLINE"},
       textOf<SdpMediaLine::CryptoKeyMethod>(&SdpMediaLine::getCryptoKeyMethodString),
       parserOf(&SdpMediaLine::getCryptoKeyMethodFromString),
       1,
       0},
      {"SrtpFecOrder",
       {"NONE", "FEC_SRTP", "SRTP_FEC"},
       textOf<SdpMediaLine::SrtpFecOrder>(&SdpMediaLine::getSrtpFecOrderString),
       parserOf(&SdpMediaLine::getSrtpFecOrderFromString),
       1,
       0},
      {"FingerprintHash",
       {"NONE", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512", "MD5", "MD2"},
       textOf<SdpMediaLine::FingerprintHash>(&SdpMediaLine::getFingerprintHashString),
       parserOf(&SdpMediaLine::getFingerprintHashFromString),
       1,
       0},
      {"KeyManagementProtocol",
       {"NONE", "MIKEY"},
       textOf<SdpMediaLine::KeyManagementProtocol>(&SdpMediaLine::getKeyManagementProtocolString),
       parserOf(&SdpMediaLine::getKeyManagementProtocolFromString),
       1,
       0},
      {"PreconditionType",
       {"NONE", "QOS"},
       textOf<SdpMediaLine::PreconditionType>(&SdpMediaLine::getPreconditionTypeString),
       parserOf(&SdpMediaLine::getPreconditionTypeFromString),
       1,
       0},
      {"PreconditionStrength",
       {"MANDATORY", "OPTIONAL", "NONE", "FAILURE", "UNKNOWN"},
       textOf<SdpMediaLine::PreconditionStrength>(&SdpMediaLine::getPreconditionStrengthString),
       parserOf(&SdpMediaLine::getPreconditionStrengthFromString),
       0,
       2},
      {"PreconditionStatus",
       {"NONE", "E2E", "LOCAL", "REMOTE"},
       textOf<SdpMediaLine::PreconditionStatus>(&SdpMediaLine::getPreconditionStatusString),
       parserOf(&SdpMediaLine::getPreconditionStatusFromString),
       1,
       0},
      {"PreconditionDirection",
       {"NONE", "SEND", "RECV", "SENDRECV"},
       textOf<SdpMediaLine::PreconditionDirection>(&SdpMediaLine::getPreconditionDirectionString),
       parserOf(&SdpMediaLine::getPreconditionDirectionFromString),
       1,
       0},
   };
   return all;
}

// The value a parser must give for text: the index of the table entry that
// equals it without regard to case, when the parser accepts that entry.
int expectedValue(const EnumTable& t, const std::string& text)
{
   // Starting at firstAccepted skips entries that have a text but are not parsed to their own
   // value. For MediaType, "NONE" is at 0 and the search begins at 2, so nothing matches and the
   // fallback 1 is returned.
   for (std::size_t v = static_cast<std::size_t>(t.firstAccepted); v < t.texts.size(); ++v)
   {
      if (lower(t.texts[v]) == lower(text))
      {
         return static_cast<int>(v);
      }
   }
   return t.fallback;
}

std::vector<EnumTable> tablesWithParser()
{
   std::vector<EnumTable> result;
   for (const EnumTable& t : tables())
   {
      // An empty std::function converts to false. Calling one would throw std::bad_function_call,
      // so rows without a parser must be left out of the parser tests.
      if (t.parse)
      {
         result.push_back(t);
      }
   }
   return result;
}

// Gives each test a readable suffix, such as CryptoSuite, where GoogleTest would otherwise use the
// row's index.
std::string tableName(const ::testing::TestParamInfo<EnumTable>& info)
{
   return info.param.name;
}

// Runs over all the tables. It is kept apart from the parser fixture because the check from value
// to text also applies to enumerations that have no parser.
class EnumTextTable : public ::testing::TestWithParam<EnumTable>
{
};

// Runs only over the tables from tablesWithParser(), so its test may call parse without checking
// that it is there.
class EnumParser : public ::testing::TestWithParam<EnumTable>
{
};

TEST_P(EnumTextTable, EveryValueHasItsTextAndNothingBeyondTheTable)
{
   const EnumTable& t = GetParam();
   for (std::size_t v = 0; v < t.texts.size(); ++v)
   {
      // EXPECT_STREQ compares the characters, not the pointers, and treats null as different from
      // "". The out-of-range checks below therefore demand an empty text and would fail on a null
      // pointer.
      EXPECT_STREQ(t.text(static_cast<int>(v)), t.texts[v].c_str()) << "value " << v;
   }
   // A value outside the table (a corrupted field) must not read past it.
   EXPECT_STREQ(t.text(static_cast<int>(t.texts.size())), "");
   // The low side needs its own check: a test for an upper limit alone, made on a signed value,
   // would let -1 through.
   EXPECT_STREQ(t.text(-1), "");
}

TEST_P(EnumParser, AcceptsWholeTextsInAnyCaseAndFallsBackOtherwise)
{
   const EnumTable& t = GetParam();
   for (std::size_t v = 0; v < t.texts.size(); ++v)
   {
      const std::string& text = t.texts[v];
      const int expected = expectedValue(t, text);
      // Checks the table and expectedValue() before the parser is judged by them. It would fail if
      // two accepted texts of one table were equal apart from case, since the search would stop at
      // the first.
      EXPECT_EQ(expected, static_cast<int>(v) >= t.firstAccepted ? static_cast<int>(v) : t.fallback);
      EXPECT_EQ(t.parse(text.c_str()), expected) << text;
      EXPECT_EQ(t.parse(lower(text).c_str()), expected) << lower(text);
      EXPECT_EQ(t.parse(mixed(text).c_str()), expected) << mixed(text);
      // Whole text only: a prefix or an extension is another text ("RTP/SAVP"
      // is itself a prefix of "RTP/SAVPF").
      for (const std::string& near : {text + "x", " " + text, text.substr(0, text.size() - 1)})
      {
         // The expected value is looked up again because a shortened text can be a valid entry
         // itself. "RTP/SAVPF" without its last letter is "RTP/SAVP", which must give 4 and not
         // the fallback 1.
         EXPECT_EQ(t.parse(near.c_str()), expectedValue(t, near)) << "'" << near << "'";
      }
   }
   EXPECT_EQ(t.parse("bogus"), t.fallback);
   EXPECT_EQ(t.parse(""), t.fallback);
   // A null text has to give the fallback just as an unknown one does, so a caller need not test
   // for it first.
   EXPECT_EQ(t.parse(nullptr), t.fallback);
}

// Each row becomes a test of its own, so a failure names the enumeration and the others still run.
// A row added to tables() is picked up here, and in the next line too if it has a parser.
INSTANTIATE_TEST_SUITE_P(AllEnumerations, EnumTextTable, ::testing::ValuesIn(tables()), tableName);
INSTANTIATE_TEST_SUITE_P(AllParsers, EnumParser, ::testing::ValuesIn(tablesWithParser()), tableName);

// Texts the SDP reader meets in real bodies, with what they must give.
TEST(EnumTextParsers, RealWorldTexts)
{
   // The parser's result is stored while the array is built. The text is only a label for the
   // failure message, which is why it can read "none (media)" when the parsed text was "none".
   struct Case
   {
      const char* text;
      int got;
      int expected;
   };
   // Several rows are near misses: "RTP/AVPF" and "UDP/TLS/RTP/SAVPF" are each one letter longer
   // than an accepted text and must still give the unknown protocol. The strength rows separate
   // "unknown", which is a text of its own there, from "bogus", which falls back to none.
   const Case cases[] = {
      {"AUDIO", SdpMediaLine::getMediaTypeFromString("AUDIO"), SdpMediaLine::MEDIA_TYPE_AUDIO},
      {"audio", SdpMediaLine::getMediaTypeFromString("audio"), SdpMediaLine::MEDIA_TYPE_AUDIO},
      {"image", SdpMediaLine::getMediaTypeFromString("image"), SdpMediaLine::MEDIA_TYPE_UNKNOWN},
      {"none (media)", SdpMediaLine::getMediaTypeFromString("none"), SdpMediaLine::MEDIA_TYPE_UNKNOWN},
      {"RTP/AVPF", SdpMediaLine::getTransportProtocolTypeFromString("RTP/AVPF"), SdpMediaLine::PROTOCOL_TYPE_UNKNOWN},
      {"UDP/TLS/RTP/SAVPF",
       SdpMediaLine::getTransportProtocolTypeFromString("UDP/TLS/RTP/SAVPF"),
       SdpMediaLine::PROTOCOL_TYPE_UNKNOWN},
      {"udp/tls/rtp/savp",
       SdpMediaLine::getTransportProtocolTypeFromString("udp/tls/rtp/savp"),
       SdpMediaLine::PROTOCOL_TYPE_UDP_TLS_RTP_SAVP},
      {"bandwidth X-YZ", Sdp::getBandwidthTypeFromString("X-YZ"), Sdp::BANDWIDTH_TYPE_NONE},
      {"BUNDLE", Sdp::getGroupSemanticsFromString("BUNDLE"), Sdp::GROUP_SEMANTICS_NONE},
      {"h332", Sdp::getConferenceTypeFromString("h332"), Sdp::CONFERENCE_TYPE_H332},
      {"UDP candidate", SdpCandidate::getTransportTypeFromString("UDP"), SdpCandidate::TRANSPORT_TYPE_UDP},
      {"sctp candidate", SdpCandidate::getTransportTypeFromString("sctp"), SdpCandidate::TRANSPORT_TYPE_NONE},
      {"sha-256", SdpMediaLine::getFingerprintHashFromString("sha-256"), SdpMediaLine::FINGERPRINT_HASH_SHA_256},
      {"strength unknown",
       SdpMediaLine::getPreconditionStrengthFromString("unknown"),
       SdpMediaLine::PRECONDITION_STRENGTH_UNKNOWN},
      {"strength bogus",
       SdpMediaLine::getPreconditionStrengthFromString("bogus"),
       SdpMediaLine::PRECONDITION_STRENGTH_NONE},
      {"strength mandatory",
       SdpMediaLine::getPreconditionStrengthFromString("mandatory"),
       SdpMediaLine::PRECONDITION_STRENGTH_MANDATORY},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(c.got, c.expected) << c.text;
   }
   // Pins the two numbers that the PreconditionStrength row depends on: its texts are found by
   // index and its fallback is written as a bare 2. Reordering that enumeration would make the row
   // wrong.
   EXPECT_EQ(SdpMediaLine::PRECONDITION_STRENGTH_UNKNOWN, 4);
   EXPECT_EQ(SdpMediaLine::PRECONDITION_STRENGTH_NONE, 2);
}

} // namespace
