// SDP bodies after the edits the media session makes: the text is what a
// person editing the body by hand would have written.
#include "sipstack/stack/SdpContents.h"
#include "tests/stack/sdpcontents_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

using resip::Data;
using resip::SdpContents;
using Session = SdpContents::Session;

namespace
{

// The text with each listed line (without its CRLF) taken out.
Data withoutLines(const char* text, const std::vector<const char*>& lines)
{
   // Each list entry takes out one occurrence, the first one found. A line that appears twice in
   // the sample therefore has to be listed twice.
   std::string s(text);
   for (const char* line : lines)
   {
      const std::string needle = std::string(line) + "\r\n";
      const auto pos = s.find(needle);
      EXPECT_NE(pos, std::string::npos) << line;
      // A line that is not found is reported and skipped, because erase() with npos as position
      // would throw and end the test before the comparison.
      if (pos != std::string::npos) s.erase(pos, needle.size());
   }
   return Data(s);
}

// The text with one line replaced by another (either may hold several lines).
Data replaced(const Data& text, const char* from, const char* to)
{
   std::string s = text.toString();
   // Only the first match is replaced, and it may begin anywhere in a line. Where the same words
   // occur more than once, from must include enough of its surroundings to pick the right place.
   const auto pos = s.find(from);
   EXPECT_NE(pos, std::string::npos) << from;
   if (pos != std::string::npos) s.replace(pos, std::strlen(from), to);
   return Data(s);
}

// Returns a reference into the session's own list, so edits made through it change the session.
// The first medium with the name wins, and an unknown name throws, which fails the test at once.
Session::Medium& medium(Session& s, const char* name)
{
   for (auto& m : s.media())
   {
      if (m.name() == name) return m;
   }
   throw std::runtime_error("no such medium");
}

// Removes every codec of that name, not just the first. The tests rely on its format number and
// its attribute lines leaving the encoded text with it.
void eraseCodec(Session::Medium& m, const char* name)
{
   m.codecs().remove_if([&](const Session::Codec& c) { return c.getName() == name; });
}

// One edit and the text it must lead to.
struct EditCase
{
   const char* label;
   const char* text;
   std::function<void(Session&)> edit;
   // A function and not a ready text, so that the checks inside withoutLines() and replaced() run
   // within the test that uses the row and not while the table is being built.
   std::function<Data()> expected;
};

// The table is built on the first call and kept, so the reference handed out stays valid for the
// rest of the run.
const std::vector<EditCase>& editCases()
{
   static const std::vector<EditCase> cases = {
      {"remove_static_codec_with_fmtp", sdpsamples::kPhoneOffer,
       [](Session& s) { eraseCodec(medium(s, "audio"), "G729"); },
       [] {
          // Only the fmtp line and the 18 in the format list go. No rtpmap line is taken out,
          // since payload type 18 is a static number that needs none.
          return replaced(withoutLines(sdpsamples::kPhoneOffer, {"a=fmtp:18 annexb=no"}), "RTP/AVP 0 8 18 101",
                          "RTP/AVP 0 8 101");
       }},
      {"remove_dynamic_codec_with_feedback", sdpsamples::kBrowserOffer,
       [](Session& s) { eraseCodec(medium(s, "audio"), "opus"); },
       [] {
          // A codec with a dynamic number owns several lines; removing opus has to take its
          // rtpmap, rtcp-fb and fmtp along with the 111 in the m= line.
          return replaced(withoutLines(sdpsamples::kBrowserOffer, {"a=rtpmap:111 opus/48000/2", "a=rtcp-fb:111 transport-cc",
                                                                   "a=fmtp:111 minptime=10;useinbandfec=1"}),
                          "SAVPF 111 63 9", "SAVPF 63 9");
       }},
      {"remove_feedback_types", sdpsamples::kBrowserOffer,
       [](Session& s) {
          for (auto& m : s.media())
          {
             for (auto& c : m.codecs())
             {
                // Feedback types are held per codec, so each codec of each medium has to be
                // visited; the types not named here keep their lines.
                c.feedbackTypes().remove_if([](const Data& fb) { return fb == "goog-remb" || fb == "transport-cc"; });
             }
          }
       },
       [] {
          return withoutLines(sdpsamples::kBrowserOffer,
                              {"a=rtcp-fb:111 transport-cc", "a=rtcp-fb:96 goog-remb", "a=rtcp-fb:96 transport-cc",
                               "a=rtcp-fb:102 goog-remb", "a=rtcp-fb:102 transport-cc"});
       }},
      {"remove_media_line", sdpsamples::kBrowserOffer,
       [](Session& s) { s.media().pop_back(); },
       [] {
          // Cutting at "m=video" equals dropping the last medium because the video section runs to
          // the end of this sample.
          const std::string all(sdpsamples::kBrowserOffer);
          return Data(all.substr(0, all.find("m=video")));
       }},
      {"remove_first_of_three_media_lines", sdpsamples::kRejectedLines,
       [](Session& s) { s.media().pop_front(); },
       [] { return withoutLines(sdpsamples::kRejectedLines, {"m=audio 5004 RTP/AVP 0", "a=sendrecv"}); }},
      {"set_connection_where_there_was_none", sdpsamples::kPhoneOffer,
       [](Session& s) { medium(s, "audio").setConnection(Session::Connection(SdpContents::IP4, "10.0.0.5")); },
       [] {
          // The new c= line must come directly after the m= line, ahead of the medium's
          // attributes, as the SDP line order asks.
          return replaced(Data(sdpsamples::kPhoneOffer), "m=audio 16384 RTP/AVP 0 8 18 101\r\n",
                          "m=audio 16384 RTP/AVP 0 8 18 101\r\nc=IN IP4 10.0.0.5\r\n");
       }},
      {"replace_connection_and_port", sdpsamples::kHoldAnswer,
       [](Session& s) {
          medium(s, "video").setConnection(Session::Connection(SdpContents::IP6, "2001:db8::7"));
          medium(s, "video").setPort(40000);
          // The sample says 51372/2. With a count of 1 the slash part is left out, so the line
          // reads "m=video 40000" and not "40000/1".
          medium(s, "video").setMulticast(1);
       },
       [] {
          return replaced(replaced(Data(sdpsamples::kHoldAnswer), "c=IN IP4 198.51.100.2", "c=IN IP6 2001:db8::7"),
                          "m=video 51372/2", "m=video 40000");
       }},
      {"set_bandwidth_replaces_every_line", sdpsamples::kHoldAnswer,
       [](Session& s) { medium(s, "video").setBandwidth(Session::Bandwidth("AS", 600)); },
       [] { return replaced(Data(sdpsamples::kHoldAnswer), "b=TIAS:128000", "b=AS:600"); }},
      {"set_bandwidth_where_there_was_none", sdpsamples::kRejectedLines,
       [](Session& s) { medium(s, "audio").setBandwidth(Session::Bandwidth("AS", 64)); },
       [] { return replaced(Data(sdpsamples::kRejectedLines), "RTP/AVP 0\r\n", "RTP/AVP 0\r\nb=AS:64\r\n"); }},
      {"strip_ice_and_bundle", sdpsamples::kBrowserOffer,
       [](Session& s) {
          // These sit at session level and are cleared on the session; the loop below clears the
          // ones that belong to each medium.
          for (const char* a : {"group", "msid-semantic", "extmap-allow-mixed"}) s.clearAttribute(a);
          for (auto& m : s.media())
          {
             for (const char* a : {"ice-options", "ice-ufrag", "ice-pwd", "candidate", "extmap", "ssrc"})
             {
                // Clears all lines of that name in the medium: the audio section loses both of its
                // ssrc lines in a single call.
                m.clearAttribute(a);
             }
          }
       },
       [] {
          // The ICE lines are listed twice because audio and video carry the same text and each
          // entry removes just one occurrence.
          return withoutLines(
             sdpsamples::kBrowserOffer,
             {"a=group:BUNDLE 0 1", "a=extmap-allow-mixed", "a=msid-semantic: WMS stream1",
              "a=candidate:1467250027 1 udp 2122260223 192.0.2.15 46243 typ host generation 0 network-id 1",
              "a=candidate:435653019 1 tcp 1845501695 198.51.100.7 9 typ srflx raddr 192.0.2.15 rport 9 tcptype active generation 0",
              "a=ice-ufrag:Oyef", "a=ice-pwd:7OxiFFxcFlwlfmJ9uVyRVHrz", "a=ice-options:trickle",
              "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level",
              "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
              "a=ssrc:3735928559 cname:f7Qk2d8bLTVYuTVe", "a=ssrc:3735928559 msid:stream1 audio1", "a=ice-ufrag:Oyef",
              "a=ice-pwd:7OxiFFxcFlwlfmJ9uVyRVHrz", "a=ice-options:trickle",
              "a=extmap:14 urn:ietf:params:rtp-hdrext:toffset", "a=ssrc:2231627014 cname:f7Qk2d8bLTVYuTVe",
              "a=ssrc:632943048 cname:f7Qk2d8bLTVYuTVe"});
       }},
      {"change_direction", sdpsamples::kHoldAnswer,
       [](Session& s) {
          auto& audio = medium(s, "audio");
          // Clearing first and adding second replaces the direction. Adding alone would leave two
          // directions in the same medium.
          audio.clearAttribute("sendonly");
          audio.addAttribute("inactive");
          auto& video = medium(s, "video");
          video.clearAttribute("inactive");
          video.addAttribute("sendrecv");
       },
       [] {
          // After this step the text holds "a=inactive" twice, once for audio and once for video.
          // The next replacement includes the rtpmap:99 line so that it finds the video one.
          Data t = replaced(Data(sdpsamples::kHoldAnswer), "a=sendonly", "a=inactive");
          // The new attribute goes after the last one; the kept line stays last.
          return replaced(t, "a=inactive\r\na=rtpmap:99 h263-1998/90000\r\n", "a=rtpmap:99 h263-1998/90000\r\na=sendrecv\r\n");
       }},
      {"add_crypto_and_protocol", sdpsamples::kRejectedLines,
       [](Session& s) {
          auto& audio = medium(s, "audio");
          audio.setProtocol("RTP/SAVP");
          // Name and value are passed separately and joined with a colon, giving "a=crypto:1 ..."
          // after the medium's last attribute.
          audio.addAttribute("crypto", "1 AES_CM_128_HMAC_SHA1_80 inline:a2V5");
       },
       [] {
          return replaced(replaced(Data(sdpsamples::kRejectedLines), "m=audio 5004 RTP/AVP", "m=audio 5004 RTP/SAVP"),
                          "a=sendrecv\r\n", "a=sendrecv\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:a2V5\r\n");
       }},
      {"edit_codec_parameters", sdpsamples::kPhoneOffer,
       [](Session& s) {
          for (auto& c : medium(s, "audio").codecs())
          {
             if (c.payloadType() == 101) c.parameters() = "0-16";
             // Emptied parameters must make the whole fmtp line vanish and not leave an
             // "a=fmtp:18" without a value.
             if (c.payloadType() == 18) c.parameters().clear();
          }
       },
       [] {
          return replaced(withoutLines(sdpsamples::kPhoneOffer, {"a=fmtp:18 annexb=no"}), "a=fmtp:101 0-15",
                          "a=fmtp:101 0-16");
       }},
      {"add_codec", sdpsamples::kPhoneOffer,
       [](Session& s) { medium(s, "audio").addCodec(Session::Codec("opus", 48000, "useinbandfec=1", "2")); },
       [] {
          // The codec was added without a payload type and gets 96, the first number of the
          // dynamic range, which this offer does not use. It goes to the end of the format list,
          // behind 101, so the order of preference is kept.
          return replaced(replaced(Data(sdpsamples::kPhoneOffer), "0 8 18 101\r\n", "0 8 18 101 96\r\n"),
                          "a=sendrecv\r\n", "a=sendrecv\r\na=rtpmap:96 opus/48000/2\r\na=fmtp:96 useinbandfec=1\r\n");
       }},
      {"reject_line_and_new_origin_version", sdpsamples::kSdesOffer,
       [](Session& s) {
          // Port 0 is how SDP rejects a media line; the line itself and its attributes stay in the
          // body.
          medium(s, "video").setPort(0);
          // The largest unsigned 64-bit value. A signed or narrower type anywhere on the way to
          // the text would print another number.
          s.origin().setVersion(18446744073709551615ULL);
       },
       [] {
          return replaced(replaced(Data(sdpsamples::kSdesOffer), "m=video 20002", "m=video 0"), "o=- 3000 3001",
                          "o=- 3000 18446744073709551615");
       }},
   };
   return cases;
}

class SdpEdit : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(SdpEdit, EncodedTextIsTheHandEditedText)
{
   const EditCase& c = GetParam();
   SdpContents sdp{Data(c.text)};
   // The edit works on the parsed session, and getBodyData() below must then give text that
   // reflects it and not the text passed in.
   c.edit(sdp.session());
   const Data expected = c.expected();
   EXPECT_EQ(sdp.getBodyData(), expected);
   // The edited text reads back to the same text.
   SdpContents again{sdp.getBodyData()};
   // Asking for the session forces a parse. Without it the second object could simply hand back
   // the text it was given, and the check would prove nothing.
   again.session();
   EXPECT_EQ(again.getBodyData(), expected);
}

INSTANTIATE_TEST_SUITE_P(Edits, SdpEdit, ::testing::ValuesIn(editCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SdpEdit, RemovedCodecLinesLeaveTheAttributeView)
{
   SdpContents sdp{Data(sdpsamples::kPhoneOffer)};
   auto& audio = sdp.session().media().front();
   eraseCodec(audio, "telephone-event");
   EXPECT_EQ(audio.getValues("fmtp"), (std::list<Data>{"18 annexb=no"}));
   // telephone-event had the only rtpmap line in this offer, so the attribute must be gone
   // entirely and not merely have one value less.
   EXPECT_FALSE(audio.exists("rtpmap"));
   EXPECT_EQ(audio.getFormats(), (std::list<Data>{"0", "8", "18"}));
}

TEST(SdpEdit, CopiesAreIndependentAndFallBackToTheirOwnSession)
{
   SdpContents original{Data(sdpsamples::kHoldAnswer)};
   SdpContents copy(original);
   // The first medium has no connection of its own and reads the session's. The new address
   // showing up through the copy's medium proves that it looks at the copy's session and not at
   // the original's.
   copy.session().connection().setAddress("203.0.113.99");
   EXPECT_EQ(original.getBodyData(), Data(sdpsamples::kHoldAnswer));
   EXPECT_EQ(copy.session().media().front().getConnections().front().getAddress(), "203.0.113.99");

   Session assigned;
   // Assignment has to redirect the media in the same way as copy construction; a medium still
   // tied to the source would report 224.2.17.12.
   assigned = original.session();
   assigned.connection().setAddress("203.0.113.100");
   EXPECT_EQ(assigned.media().front().getConnections().front().getAddress(), "203.0.113.100");
   EXPECT_EQ(original.session().media().front().getConnections().front().getAddress(), "224.2.17.12");
}

TEST(SdpEdit, EmptyBodyEncodesAMinimalSession)
{
   // A default-constructed body has a usable session, unlike one made from empty text, which is
   // malformed.
   SdpContents empty;
   EXPECT_TRUE(empty.session().media().empty());
   EXPECT_EQ(empty.getBodyData(), Data("v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=-\r\n"));
   // The third argument is the port count; at 1 it does not appear in the m= line.
   Session::Medium audio("audio", 4000, 1, "RTP/AVP");
   audio.addFormat("0");
   audio.addFormat("101");
   audio.addAttribute("rtpmap", "101 telephone-event/8000");
   empty.session().addMedium(audio);
   // The time is added after the medium but has to be encoded before it: lines follow SDP order,
   // not the order of the calls.
   empty.session().addTime(Session::Time(0, 0));
   EXPECT_EQ(empty.getBodyData(), Data("v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                                       "m=audio 4000 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n"));
}

} // namespace

namespace
{

TEST(SdpEdit, AMediumStandingAloneHasNoSessionToFallBackTo)
{
   Session::Medium alone;
   {
      SdpContents sdp{Data(sdpsamples::kHoldAnswer)};
      // Assigning from a medium inside a session must not bring the tie to that session along. The
      // sample's address is at session level, so the copy has no connections at all.
      alone = sdp.session().media().front();
      EXPECT_EQ(alone.getConnections().size(), 0u);
      // Once added, the session's own copy of the medium finds the session's address again, while
      // the standalone one stays without a session.
      sdp.session().addMedium(alone);
      EXPECT_EQ(sdp.session().media().back().getConnections().front().getAddress(), "224.2.17.12");
   }
   // The session is gone; the copy never pointed into it.
   EXPECT_EQ(alone.session(), nullptr);
   EXPECT_EQ(alone.getEncryption().getMethod(), Session::Encryption::NoEncryption);
}

} // namespace

namespace
{

TEST(SdpEdit, CodecAttributeValuesFollowTheCodecs)
{
   SdpContents sdp{Data(sdpsamples::kBrowserOffer)};
   auto& video = sdp.session().media().back();
   for (auto& c : video.codecs())
   {
      // The codecs are edited as objects, and the attribute view must then report their new state:
      // values come out in codec order, 96 before 102, and the removed rtx entries contribute
      // nothing.
      c.feedbackTypes().remove_if([](const Data& fb) { return fb != "nack pli"; });
      if (c.getName() == "H264") c.parameters() = "packetization-mode=1";
   }
   video.codecs().remove_if([](const Session::Codec& c) { return c.getName() == "rtx"; });
   EXPECT_EQ(video.getValues("rtcp-fb"), (std::list<Data>{"96 nack pli", "102 nack pli"}));
   EXPECT_EQ(video.getValues("fmtp"), (std::list<Data>{"102 packetization-mode=1"}));
   EXPECT_EQ(video.getValues("rtpmap"), (std::list<Data>{"96 VP8/90000", "102 H264/90000"}));
   EXPECT_TRUE(video.exists("rtcp-rsize"));
   // It also works in the other direction: clearing the attribute by name must empty the feedback
   // lists held by the codecs.
   video.clearAttribute("rtcp-fb");
   EXPECT_FALSE(video.exists("rtcp-fb"));
   EXPECT_TRUE(video.codecs().front().feedbackTypes().empty());
}

} // namespace
