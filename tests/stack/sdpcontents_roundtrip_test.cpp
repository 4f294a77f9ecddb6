// SDP bodies written back after parsing: untouched bodies give their bytes
// back, and so does a body re-encoded from its object without edits.
#include "sipstack/stack/SdpContents.h"
#include "tests/stack/sdpcontents_samples.h"

#include <gtest/gtest.h>

#include <vector>

using resip::Data;
using resip::SdpContents;

namespace
{

// One sample body with what parsing it must yield; the two parameterised tests below run once for
// each entry of kCases.
struct RoundTripCase
{
   const char* label;
   const char* text;
   // Expected number of m= lines, rejected ones with port 0 included, so kRejectedLines counts 3.
   std::size_t media;
   std::vector<Data> firstMediumCodecs; // "name/rate" of the first medium
};

// Codecs are listed in the payload order of the m= line, not in rtpmap order. Static payload types
// need no rtpmap: kPhoneOffer's "0 8 18 101" maps only 101, yet 0, 8 and 18 must read as PCMU,
// PCMA and G729.
const RoundTripCase kCases[] = {
   {"browser_offer", sdpsamples::kBrowserOffer, 2,
    {"opus/48000", "red/48000", "G722/8000", "PCMU/8000", "PCMA/8000", "CN/8000", "telephone-event/48000",
     "telephone-event/8000"}},
   {"phone_offer", sdpsamples::kPhoneOffer, 1, {"PCMU/8000", "PCMA/8000", "G729/8000", "telephone-event/8000"}},
   {"sdes_offer", sdpsamples::kSdesOffer, 2, {"G722/8000", "PCMU/8000", "telephone-event/8000"}},
   {"rejected_lines", sdpsamples::kRejectedLines, 3, {"PCMU/8000"}},
   {"hold_answer", sdpsamples::kHoldAnswer, 2, {"PCMU/8000"}},
};

class SdpRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(SdpRoundTrip, UntouchedBodyKeepsItsBytesAndReadsItsCodecs)
{
   const RoundTripCase& c = GetParam();
   const SdpContents sdp{Data(c.text)};
   const SdpContents::Session& s = sdp.session(); // const access parses, changes nothing
   EXPECT_EQ(sdp.getBodyData(), Data(c.text));
   ASSERT_EQ(s.media().size(), c.media);
   std::vector<Data> names;
   for (const auto& codec : s.media().front().codecs())
   {
      // Only name and rate are joined, so "opus/48000/2" is compared as "opus/48000"; the trailing
      // 2 is checked in AttributesKeepEveryValueInOrder.
      names.push_back(codec.getName() + "/" + Data(codec.getRate()));
   }
   EXPECT_EQ(names, c.firstMediumCodecs);
}

TEST_P(SdpRoundTrip, ReencodingWithoutEditsIsByteIdentical)
{
   const RoundTripCase& c = GetParam();
   SdpContents sdp{Data(c.text)};
   sdp.session(); // marks the body changed: the text now comes from the object
   EXPECT_EQ(sdp.getBodyData(), Data(c.text));

   // A copy of the session, and a body built from the encoded text, write the same.
   const SdpContents::Session copy(sdp.session());
   EXPECT_EQ(SdpContents::encode(copy), Data(c.text));
   SdpContents again{sdp.getBodyData()};
   // The non-const call again forces writing from the object; without it the next check would only
   // return the bytes passed in.
   again.session();
   EXPECT_EQ(again.getBodyData(), Data(c.text));
}

// The label becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Samples, SdpRoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SdpRoundTrip, LineFeedOnlyBodiesAreReadAndWrittenWithCrlf)
{
   Data lf(sdpsamples::kPhoneOffer);
   Data stripped;
   for (char ch : lf)
   {
      if (ch != '\r') stripped += ch;
   }
   SdpContents sdp{stripped};
   // Nothing has called session() yet, so the bare line feeds must come back as they went in.
   EXPECT_EQ(sdp.getBodyData(), stripped);
   // Non-const access switches the output to re-encoding, which ends lines with CRLF whatever the
   // input used.
   sdp.session();
   EXPECT_EQ(sdp.getBodyData(), Data(sdpsamples::kPhoneOffer));
}

TEST(SdpRoundTrip, SessionFieldsAreRead)
{
   const SdpContents sdp{Data(sdpsamples::kHoldAnswer)};
   const SdpContents::Session& s = sdp.session();
   EXPECT_EQ(s.version(), 0);
   EXPECT_EQ(s.origin().user(), "bob");
   EXPECT_EQ(s.origin().getSessionId(), 2808844564ULL);
   EXPECT_EQ(s.origin().getVersion(), 2808844565ULL);
   EXPECT_EQ(s.origin().getAddress(), "198.51.100.2");
   EXPECT_EQ(s.name(), "Seminar");
   EXPECT_EQ(s.uri(), "http://www.example.com/seminars/sdp.pdf");
   ASSERT_EQ(s.getEmails().size(), 1u);
   // The e= line puts the free text in parentheses after the address, while the p= line puts it
   // before an address in angle brackets; both forms must split the same way.
   EXPECT_EQ(s.getEmails().front().getAddress(), "j.doe@example.com");
   EXPECT_EQ(s.getEmails().front().getFreeText(), "Jane Doe");
   ASSERT_EQ(s.getPhones().size(), 1u);
   EXPECT_EQ(s.getPhones().front().getAddress(), "+1 617 555-6011");
   EXPECT_EQ(s.getPhones().front().getFreeText(), "Bob");
   EXPECT_EQ(s.connection().getAddress(), "224.2.17.12");
   EXPECT_EQ(s.connection().ttl(), 127u);
   ASSERT_EQ(s.getTimes().size(), 1u);
   EXPECT_EQ(s.getTimes().front().getStart(), 2873397496ULL);
   ASSERT_EQ(s.getTimes().front().getRepeats().size(), 1u);
   // From "r=604800 3600 0 90000" the first number is the interval and the second the duration;
   // the offsets are what remains, 0 and 90000.
   EXPECT_EQ(s.getTimes().front().getRepeats().front().getInterval(), 604800u);
   EXPECT_EQ(s.getTimes().front().getRepeats().front().getOffsets(), (std::list<int>{0, 90000}));
   // The z= line holds pairs of time and offset, so its four numbers make two zones.
   ASSERT_EQ(s.getZones().size(), 2u);
   EXPECT_EQ(s.getZones().front().getOffset(), -3600);
   EXPECT_EQ(s.encryption().getMethod(), SdpContents::Session::Encryption::Clear);
   EXPECT_EQ(s.encryption().getKey(), "secret");
   EXPECT_TRUE(s.exists("recvonly"));

   const auto& video = s.media().back();
   EXPECT_EQ(video.port(), 51372u);
   // "51372/2" splits into the port and the multicast count.
   EXPECT_EQ(video.multicast(), 2u);
   EXPECT_EQ(video.information(), "camera");
   ASSERT_EQ(video.bandwidths().size(), 1u);
   EXPECT_EQ(video.bandwidths().front().modifier(), "TIAS");
   // The number is kept as written for every modifier: TIAS:128000 reads as 128000, with no
   // scaling.
   EXPECT_EQ(video.bandwidths().front().kbPerSecond(), 128000u);
   // A medium's own k= line wins over the session's clear key.
   EXPECT_EQ(video.getEncryption().getMethod(), SdpContents::Session::Encryption::Prompt);
   // The audio line has no c= and no k= of its own: it takes the session's.
   const auto& audio = s.media().front();
   ASSERT_EQ(audio.getConnections().size(), 1u);
   EXPECT_EQ(audio.getConnections().front().getAddress(), "224.2.17.12");
   EXPECT_EQ(audio.getEncryption().getMethod(), SdpContents::Session::Encryption::Clear);
   // This accessor gives only the medium's own c= lines, so it stays empty where getConnections()
   // falls back to the session.
   EXPECT_TRUE(audio.getMediumConnections().empty());
}

TEST(SdpRoundTrip, AttributesKeepEveryValueInOrder)
{
   const SdpContents sdp{Data(sdpsamples::kBrowserOffer)};
   const SdpContents::Session& s = sdp.session();
   EXPECT_EQ(s.getValues("group"), (std::list<Data>{"BUNDLE 0 1"}));
   // The value starts right after the colon, and its leading space is kept; trimming it would
   // break the byte-identical re-encoding.
   EXPECT_EQ(s.getValues("msid-semantic"), (std::list<Data>{" WMS stream1"}));
   EXPECT_TRUE(s.exists("extmap-allow-mixed"));
   // An attribute without a colon has one empty value, which keeps it distinct from an absent
   // attribute.
   EXPECT_EQ(s.getValues("extmap-allow-mixed"), (std::list<Data>{""}));
   const auto& audio = s.media().front();
   EXPECT_EQ(audio.getValues("extmap").size(), 2u);
   EXPECT_EQ(audio.getValues("ssrc"),
             (std::list<Data>{"3735928559 cname:f7Qk2d8bLTVYuTVe", "3735928559 msid:stream1 audio1"}));
   EXPECT_FALSE(audio.exists("ptime"));
   const auto& vp8 = s.media().back().codecs().front();
   EXPECT_EQ(vp8.payloadType(), 96);
   // Each value is the rtcp-fb text after the payload type, in line order; "nack" and "nack pli"
   // stay separate entries.
   EXPECT_EQ(vp8.feedbackTypes(), (std::list<Data>{"goog-remb", "transport-cc", "ccm fir", "nack", "nack pli"}));
   const auto& opus = s.media().front().codecs().front();
   EXPECT_EQ(opus.encodingParameters(), "2");
   EXPECT_EQ(opus.parameters(), "minptime=10;useinbandfec=1");
}

TEST(SdpCodec, EqualityIgnoresNameCaseAndPayloadTypeButNotRate)
{
   using Codec = SdpContents::Session::Codec;
   Codec upper("TELEPHONE-EVENT", 8000);
   upper.setPayloadType(101);
   EXPECT_EQ(upper, Codec::TelephoneEvent);
   // Only the rate differs here. The browser offer carries telephone-event at both 48000 and 8000,
   // and these must not match each other.
   EXPECT_NE(Codec("telephone-event", 48000), Codec::TelephoneEvent);
   EXPECT_NE(Codec("PCMU", 8000), Codec::TelephoneEvent);
}

} // namespace

namespace
{

TEST(SdpFactory, ApplicationSdpBodiesAreSdpContentsWithTheirBytes)
{
   // Both spellings must find the SDP type, since MIME subtypes compare without regard to case.
   for (const char* subtype : {"sdp", "SDP"})
   {
      std::unique_ptr<resip::Contents> body(
         resip::Contents::createContents(resip::Mime("application", subtype), Data(sdpsamples::kPhoneOffer)));
      auto* sdp = dynamic_cast<SdpContents*>(body.get());
      ASSERT_NE(sdp, nullptr) << subtype;
      // Creation only stores the bytes; parsing waits for the first session() call below.
      EXPECT_TRUE(body->isUnparsed());
      EXPECT_EQ(body->getBodyData(), Data(sdpsamples::kPhoneOffer));
      EXPECT_EQ(sdp->session().media().front().port(), 16384u);
      // Cloned after the non-const session() call, so this covers copying a parsed body rather
      // than one still held as raw bytes.
      std::unique_ptr<resip::Contents> copy(body->clone());
      EXPECT_EQ(copy->getBodyData(), Data(sdpsamples::kPhoneOffer));
   }
}

} // namespace
