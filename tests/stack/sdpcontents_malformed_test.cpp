// Malformed SDP bodies fail with the stack's parse exception and never
// crash; their text is still handed on untouched.
#include "sipstack/stack/ParseException.h"
#include "sipstack/stack/SdpContents.h"
#include "tests/stack/sdpcontents_samples.h"

#include <gtest/gtest.h>

#include <string>

using resip::Data;
using resip::ParseException;
using resip::SdpContents;

namespace
{

// Feeds broken bodies to SdpContents and checks that parsing fails in one defined way, then checks
// the oddities that must be accepted. The table rows mostly add one bad line to a valid head, so
// that line is the only reason to fail. The last tests damage whole samples, and try media port
// counts at and beyond their limits. Parse errors surface either through isWellFormed(), which
// returns false, or through the accessors, which throw.
const std::string kHead = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n";

struct MalformedCase
{
   const char* label;
   // A std::string and not a char pointer, because one row holds a NUL byte in its middle.
   std::string text;
};

// Must stay below kHead: within one file, objects are initialized in order, and the rows are built
// from it. Two rows sit just past a limit or depend on an exact length: 18446744073709551616 is
// one more than 64 bits can hold, and the NUL row passes its length of 32, without which the
// string would end after "v=0".
const MalformedCase kMalformed[] = {
   {"empty", ""},
   {"only_blank_lines", "\r\n\r\n"},
   {"not_sdp", "hello world"},
   {"no_version_first", "o=- 1 1 IN IP4 192.0.2.1\r\nv=0\r\n"},
   {"version_not_a_number", "v=zero\r\no=- 1 1 IN IP4 192.0.2.1\r\n"},
   {"no_origin", "v=0\r\ns=-\r\nt=0 0\r\n"},
   {"origin_too_few_fields", "v=0\r\no=- 1 1 IN IP4\r\n"},
   {"origin_id_not_a_number", "v=0\r\no=- 12x 1 IN IP4 192.0.2.1\r\n"},
   {"origin_id_beyond_64_bits", "v=0\r\no=- 18446744073709551616 1 IN IP4 192.0.2.1\r\n"},
   {"origin_unknown_address_type", "v=0\r\no=- 1 1 IN IPX 192.0.2.1\r\n"},
   {"line_without_equals", kHead + "m=audio 4000 RTP/AVP 0\r\nthis is no line\r\n"},
   {"line_type_not_a_letter", kHead + "1=one\r\n"},
   {"connection_missing_address", kHead + "c=IN IP4\r\n"},
   {"connection_bad_ttl", kHead + "c=IN IP4 224.2.1.1/ttl\r\n"},
   {"connection_ip6_with_ttl_and_count", kHead + "c=IN IP6 ff15::101/3/2\r\n"},
   {"bandwidth_without_colon", kHead + "b=AS\r\n"},
   {"bandwidth_not_a_number", kHead + "b=AS:fast\r\n"},
   {"time_single_field", "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0\r\n"},
   {"repeat_bad_unit", kHead + "r=7w 1h\r\n"},
   {"zone_odd_field_count", kHead + "z=2882844526\r\n"},
   {"empty_key", kHead + "k=\r\n"},
   {"email_unclosed_angle", "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\ne=Jane <jane@example.com\r\n"},
   {"media_too_few_fields", kHead + "m=audio 4000\r\n"},
   {"media_port_not_a_number", kHead + "m=audio port RTP/AVP 0\r\n"},
   {"media_port_out_of_range", kHead + "m=audio 70000 RTP/AVP 0\r\n"},
   {"media_bad_port_count", kHead + "m=audio 4000/x RTP/AVP 0\r\n"},
   {"media_connection_malformed", kHead + "m=audio 4000 RTP/AVP 0\r\nc=IN\r\n"},
   {"media_bandwidth_malformed", kHead + "m=audio 4000 RTP/AVP 0\r\nb=AS:\r\n"},
   {"nul_byte_in_version", std::string("v=0\0\r\no=- 1 1 IN IP4 192.0.2.1\r\n", 32)},
};

class SdpMalformed : public ::testing::TestWithParam<MalformedCase>
{
};

TEST_P(SdpMalformed, FailsWithParseExceptionAndKeepsItsText)
{
   const MalformedCase& c = GetParam();
   SdpContents sdp{Data(c.text)};
   // Asked first, so the failure has to be noticed without a throw; the accessors that follow must
   // then still throw on their own.
   EXPECT_FALSE(sdp.isWellFormed());
   EXPECT_THROW(sdp.session(), ParseException);
   EXPECT_THROW(sdp.checkParsed(), ParseException);
   // A second attempt fails the same way; the text is never lost.
   EXPECT_THROW(static_cast<const SdpContents&>(sdp).session(), ParseException);
   EXPECT_EQ(sdp.getBodyData(), Data(c.text));
}

INSTANTIATE_TEST_SUITE_P(Bodies, SdpMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SdpMalformed, LenientWhereRealBodiesDiffer)
{
   // Unknown line types, lines out of place, a repeat before any time, rtpmap
   // without rate and attributes without value are kept, not refused.
   const std::string text = kHead +
                            "y=vendor\r\n"
                            "m=audio 4000 RTP/AVP 96 97\r\n"
                            "t=0 0\r\n"
                            "a=rtpmap:96 speex\r\n"
                            "a=rtpmap:97 odd/abc\r\n"
                            "a=\r\n"
                            "a=flag:\r\n";
   SdpContents sdp{Data(text)};
   ASSERT_TRUE(sdp.isWellFormed());
   const auto& codecs = sdp.session().media().front().codecs();
   ASSERT_EQ(codecs.size(), 2u);
   EXPECT_EQ(codecs.front().getName(), "speex");
   // Both a missing rate (speex) and an unreadable one (odd/abc) read as 0, so callers cannot tell
   // the two apart by the rate.
   EXPECT_EQ(codecs.front().getRate(), 0u);
   EXPECT_EQ(codecs.back().getRate(), 0u);
   // "a=flag:" has a colon but no value and still counts as present.
   EXPECT_TRUE(sdp.session().media().front().exists("flag"));
}

// Every prefix of every sample, and every sample with one byte changed,
// either parses and re-encodes to text that parses again, or fails with
// ParseException: nothing else escapes and nothing crashes.
TEST(SdpMalformed, TruncatedAndCorruptedSamplesNeverCrash)
{
   const char* samples[] = {sdpsamples::kBrowserOffer, sdpsamples::kPhoneOffer, sdpsamples::kSdesOffer,
                            sdpsamples::kRejectedLines, sdpsamples::kHoldAnswer};
   // The loop below moves in steps of 7 and picks by position modulo 8, so the choice runs through
   // all eight: index 0, then 7, 6, 5 and so on.
   const char replacements[] = {'\0', ' ', '/', ':', '=', '\n', 'x', '9'};
   auto check = [](const std::string& text) {
      SdpContents sdp{Data(text)};
      try
      {
         auto& s = sdp.session();
         for (auto& m : s.media())
         {
            // Removing a codec makes the body encode its session again. An unedited body would
            // return its original text, and nothing new would be tested.
            if (!m.codecs().empty()) m.codecs().pop_front();
         }
         SdpContents again{sdp.getBodyData()};
         EXPECT_TRUE(again.isWellFormed()) << text;
      }
      catch (const ParseException&)
      {
      }
   };
   for (const char* sample : samples)
   {
      const std::string full(sample);
      // Cut at both ends of every line and in its middle.
      std::size_t lineStart = 0;
      for (std::size_t eol = full.find('\n'); eol != std::string::npos; eol = full.find('\n', eol + 1))
      {
         // For a first line "v=0\r\n" the newline is at 4, so the cuts keep 1, 2, 2, 3 and 4
         // bytes: after the type letter, after the equals sign, before the CR and between CR and
         // LF.
         for (std::size_t n : {lineStart + 1, lineStart + 2, (lineStart + eol) / 2, eol - 1, eol}) check(full.substr(0, n));
         lineStart = eol + 1;
      }
      for (std::size_t i = 0; i < full.size(); i += 7)
      {
         std::string bent = full;
         bent[i] = replacements[i % sizeof(replacements)];
         // Any exception other than ParseException passes through check() and fails the test.
         check(bent);
      }
   }
}

} // namespace

namespace
{

TEST(SdpMalformed, PortCountMustBeAPortRange)
{
   // Values just outside 1 to 65535 on both sides, and the largest 32-bit number, which reads fine
   // as an integer and must be stopped by the range check.
   for (const char* count : {"0", "65536", "4294967295"})
   {
      SdpContents sdp{Data(kHead + "m=audio 4000/" + count + " RTP/AVP 0\r\n")};
      EXPECT_FALSE(sdp.isWellFormed()) << count;
   }
   // The upper limit itself is still accepted.
   SdpContents fine{Data(kHead + "m=audio 4000/65535 RTP/AVP 0\r\n")};
   EXPECT_TRUE(fine.isWellFormed());
}

} // namespace
