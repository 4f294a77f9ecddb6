// The SDP reader: session fields, media lines, connections and RTCP.
#include "recon/sdp/SdpHelperResip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using resip::Data;
using resip::SdpContents;
using sdpcontainer::Sdp;
using sdpcontainer::SdpHelperResip;
using sdpcontainer::SdpMediaLine;

namespace
{

// Parses text as an SDP body and converts it to an Sdp that the caller owns. The parsed body is a
// local that is gone when this returns, so whatever the tests look at later has to be held by the
// Sdp itself.
std::unique_ptr<Sdp> read(const std::string& text)
{
   // The braces matter: with round brackets, body(Data(text)) would declare a function taking a
   // Data called text.
   const SdpContents body{Data(text)};
   return std::unique_ptr<Sdp>(SdpHelperResip::createSdpFromSdpContents(body));
}

// Gives the first m= line of a parsed session. The text needs at least one m= line, because
// front() on an empty list is undefined, and the Sdp has to stay alive while the reference is in
// use.
const SdpMediaLine& firstLine(const Sdp& sdp)
{
   return *sdp.getMediaLines().front();
}

using Endpoints = std::vector<std::pair<std::string, std::uint32_t>>;

// Reduces connections to address and port, in list order, so that one EXPECT_EQ on the result
// checks count, order and values together. TTL and the net and address types are dropped here and
// have a test of their own, ConnectionDetailsAndRtcpTtl.
Endpoints endpoints(const std::list<SdpMediaLine::SdpConnectionAddress>& list)
{
   Endpoints out;
   for (const auto& c : list) out.emplace_back(c.addr.toString(), c.port);
   return out;
}

// Covers the session level alone: the text has no m= line, so each value below has to come from
// the lines before the first medium.
TEST(SdpReaderSession, SessionFieldsAreCopied)
{
   // Repeated lines (e=, b=, a=group) are there to show that lists keep the order of the text and
   // that entries the reader does not know drop out without failing the whole parse.
   const auto sdp = read("v=0\r\n"
                         "o=alice 2890844526 18446744073709551615 IN IP6 2001:db8::2\r\n"
                         "s=Seminar\r\n"
                         "i=About SDP\r\n"
                         "u=http://www.example.com/sdp.pdf\r\n"
                         "e=j.doe@example.com (Jane Doe)\r\n"
                         "e=plain@example.com\r\n"
                         "p=Bob <+1 617 555-6011>\r\n"
                         "b=CT:384\r\n"
                         "b=X-YZ:1\r\n"
                         "t=2873397496 2873404696\r\n"
                         "r=7d 1h 0 25h\r\n"
                         "z=2882844526 -1h 2898848070 0\r\n"
                         "a=cat:SDP.seminars\r\n"
                         "a=keywds:sdp rfc\r\n"
                         "a=tool:tovrin 1.0\r\n"
                         "a=type:moderated\r\n"
                         "a=charset:ISO-8859-1\r\n"
                         "a=ice-passive\r\n"
                         "a=group:FID 1 2\r\n"
                         "a=group:BUNDLE 0 1\r\n"
                         "a=group:LS\r\n"
                         "a=lang:de\r\n"
                         "a=sdplang:en\r\n"
                         "a=maxprate:12.5\r\n");
   EXPECT_EQ(sdp->sdpVersion, 0u);
   EXPECT_EQ(sdp->origUserName, "alice");
   EXPECT_EQ(sdp->origSessionId, 2890844526ULL);
   // This is 2^64 - 1, the largest unsigned 64-bit value. A signed or 32-bit field on the way from
   // the o= line would not hold it.
   EXPECT_EQ(sdp->origSessionVersion, 18446744073709551615ULL);
   EXPECT_EQ(sdp->origNetType, Sdp::NET_TYPE_IN);
   EXPECT_EQ(sdp->origAddressType, Sdp::ADDRESS_TYPE_IP6);
   EXPECT_EQ(sdp->origUnicastAddr, "2001:db8::2");
   EXPECT_EQ(sdp->sessionName, "Seminar");
   EXPECT_EQ(sdp->sessionInformation, "About SDP");
   EXPECT_EQ(sdp->sessionUri, "http://www.example.com/sdp.pdf");
   EXPECT_EQ(sdp->emailAddresses, (std::list<Data>{"j.doe@example.com (Jane Doe)", "plain@example.com"}));
   // The "name <number>" form is rewritten as number, then name in brackets: "Bob <+1 617
   // 555-6011>" becomes "+1 617 555-6011 (Bob)". The e= lines above are expected just as written.
   EXPECT_EQ(sdp->phoneNumbers, (std::list<Data>{"+1 617 555-6011 (Bob)"}));
   ASSERT_EQ(sdp->bandwidths.size(), 1u); // the unknown modifier is skipped
   EXPECT_EQ(sdp->bandwidths.front().type, Sdp::BANDWIDTH_TYPE_CT);
   EXPECT_EQ(sdp->bandwidths.front().bandwidth, 384u);
   ASSERT_EQ(sdp->times.size(), 1u);
   EXPECT_EQ(sdp->times.front().start, 2873397496ULL);
   // The r= line belongs to the t= line before it, and its unit letters are turned into seconds:
   // 7d is 7 * 86400 = 604800, 1h is 3600, and the offsets "0 25h" become 0 and 25 * 3600 = 90000.
   ASSERT_EQ(sdp->times.front().repeats.size(), 1u);
   EXPECT_EQ(sdp->times.front().repeats.front().interval, 604800u);
   EXPECT_EQ(sdp->times.front().repeats.front().duration, 3600u);
   EXPECT_EQ(sdp->times.front().repeats.front().offsets, (std::list<std::uint32_t>{0, 90000}));
   // The z= line is read as pairs of time and offset, so four words give two entries. Offsets are
   // signed seconds: -1h is -3600.
   ASSERT_EQ(sdp->timeZones.size(), 2u);
   EXPECT_EQ(sdp->timeZones.front().offset, -3600);
   EXPECT_EQ(sdp->category, "SDP.seminars");
   EXPECT_EQ(sdp->keywords, "sdp rfc");
   EXPECT_EQ(sdp->toolNameAndVersion, "tovrin 1.0");
   EXPECT_EQ(sdp->conferenceType, Sdp::CONFERENCE_TYPE_MODERATED);
   EXPECT_EQ(sdp->charSet, "ISO-8859-1");
   // A flag attribute without a value; its presence in the text is enough to set the field.
   EXPECT_TRUE(sdp->icePassiveOnlyMode);
   // BUNDLE is no known semantics, a group without tags is skipped.
   ASSERT_EQ(sdp->groups.size(), 1u);
   EXPECT_EQ(sdp->groups.front().semantics, Sdp::GROUP_SEMANTICS_FID);
   EXPECT_EQ(sdp->groups.front().idTags, (std::list<Data>{"1", "2"}));
   EXPECT_EQ(sdp->sessionLanguage, "de");
   EXPECT_EQ(sdp->descriptionLanguage, "en");
   // The packet rate may have a fraction, so it is kept as a floating point number.
   EXPECT_DOUBLE_EQ(sdp->maximumPacketRate, 12.5);
   EXPECT_TRUE(sdp->getMediaLines().empty());
}

// Stops after s= on purpose: SDP wants c=, b= and k= before t=, so each test adds the session
// lines it needs and then its own t= line.
const std::string kHead = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\n";

// One row of the table below: the SDP lines that differ between cases and the addresses expected
// from them. The test puts the common lines around them.
struct ConnectionCase
{
   // Becomes part of the test name, so it must be unique and hold nothing but letters, digits and
   // underscores.
   const char* label;
   std::string sessionLines; // after o= and s=, before t=
   std::string mediaLines;   // the m= line and what follows
   Endpoints rtp;
   // An empty list means that no RTCP address is expected, either because RTCP is switched off or
   // because there is no connection to derive it from.
   Endpoints rtcp;
};

// Without a=rtcp the RTCP port is the RTP port plus one, 4000 giving 4001; a=rtcp replaces the
// port and, if it names one, the address. RTCP is dropped when RS and RR are both zero: RS:0 alone
// keeps it, and a medium's own RR:800 outweighs the session's RR:0. A count such as 4000/2 takes
// every second port, 4000 and 4002, which leaves 4001 and 4003 for RTCP; there a=rtcp:4009 has no
// effect.
const ConnectionCase kConnectionCases[] = {
   {"no_rtcp_attribute_gives_port_plus_one", "c=IN IP4 192.0.2.10\r\n", "m=audio 4000 RTP/AVP 0\r\n",
    {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4001}}},
   {"rtcp_port_only", "c=IN IP4 192.0.2.10\r\n", "m=audio 4000 RTP/AVP 0\r\na=rtcp:4005\r\n",
    {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4005}}},
   {"rtcp_with_address", "c=IN IP4 192.0.2.10\r\n", "m=audio 4000 RTP/AVP 0\r\na=rtcp:53020 IN IP4 198.51.100.9\r\n",
    {{"192.0.2.10", 4000}}, {{"198.51.100.9", 53020}}},
   {"session_rs_rr_zero_disables_rtcp", "c=IN IP4 192.0.2.10\r\nb=RS:0\r\nb=RR:0\r\n",
    "m=audio 4000 RTP/AVP 0\r\na=rtcp:4005\r\n", {{"192.0.2.10", 4000}}, {}},
   {"media_rr_brings_rtcp_back", "c=IN IP4 192.0.2.10\r\nb=RS:0\r\nb=RR:0\r\n",
    "m=audio 4000 RTP/AVP 0\r\nb=RR:800\r\na=rtcp:4005\r\n", {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4005}}},
   {"media_rs_rr_zero_disables_rtcp", "c=IN IP4 192.0.2.10\r\n", "m=audio 4000 RTP/AVP 0\r\nb=RS:0\r\nb=RR:0\r\n",
    {{"192.0.2.10", 4000}}, {}},
   {"only_rs_zero_keeps_rtcp", "c=IN IP4 192.0.2.10\r\nb=RS:0\r\n", "m=audio 4000 RTP/AVP 0\r\n",
    {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4001}}},
   {"port_count_two_one_address", "c=IN IP4 192.0.2.10\r\n", "m=audio 4000/2 RTP/AVP 0\r\na=rtcp:4009\r\n",
    {{"192.0.2.10", 4000}, {"192.0.2.10", 4002}}, {{"192.0.2.10", 4001}, {"192.0.2.10", 4003}}},
   {"one_port_per_address", "",
    "m=video 5000/2 RTP/AVP 31\r\nc=IN IP4 224.2.1.1/127\r\nc=IN IP4 224.2.1.2/127\r\n",
    {{"224.2.1.1", 5000}, {"224.2.1.2", 5002}}, {{"224.2.1.1", 5001}, {"224.2.1.2", 5003}}},
   {"medium_connection_wins_over_session", "c=IN IP4 192.0.2.10\r\n", "m=audio 4000 RTP/AVP 0\r\nc=IN IP6 2001:db8::5\r\n",
    {{"2001:db8::5", 4000}}, {{"2001:db8::5", 4001}}},
   {"no_connection_at_all", "", "m=audio 4000 RTP/AVP 0\r\na=rtcp:4005\r\n", {}, {}},
};

// Adds nothing to the gtest base class. It ties the parameter type to TEST_P and to the
// instantiation below, which must both use this name.
class SdpReaderConnections : public ::testing::TestWithParam<ConnectionCase>
{
};

// Runs once for each row of kConnectionCases and compares both address lists in full, so a surplus
// or misplaced entry fails as well as a missing one.
TEST_P(SdpReaderConnections, RtpAndRtcpAddresses)
{
   const ConnectionCase& c = GetParam();
   // The t= line sits between the two parts because it closes the session's c= and b= lines. For
   // "rtcp_port_only" the text is kHead, the c= line, "t=0 0", the m= line and a=rtcp:4005.
   const auto sdp = read(kHead + c.sessionLines + "t=0 0\r\n" + c.mediaLines);
   const SdpMediaLine& line = firstLine(*sdp);
   EXPECT_EQ(endpoints(line.connections), c.rtp);
   // In the row without a c= line this list is empty although a=rtcp:4005 is given: a port without
   // an address makes no connection.
   EXPECT_EQ(endpoints(line.rtcpConnections), c.rtcp);
}

// The lambda uses the label as the test name, so a failing row shows up by its label and not by
// its index.
INSTANTIATE_TEST_SUITE_P(Cases, SdpReaderConnections, ::testing::ValuesIn(kConnectionCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Checks what endpoints() leaves out: net type, address type and TTL, for an IPv4 and an IPv6
// multicast line in one session. Neither line has a session c= to fall back on.
TEST(SdpReaderMedia, ConnectionDetailsAndRtcpTtl)
{
   const auto sdp = read(kHead + "t=0 0\r\nm=audio 4000 RTP/AVP 0\r\nc=IN IP4 224.2.1.1/127\r\n"
                                 "a=rtcp:4005 IN IP4 224.2.1.9/64\r\n"
                                 "m=audio 4000 RTP/AVP 0\r\nc=IN IP6 ff15::101\r\na=rtcp:4007 IN IP6 ff15::102\r\n");
   const SdpMediaLine& v4 = *sdp->getMediaLines().front();
   // ASSERT and not EXPECT, because front() on an empty list below would be undefined.
   ASSERT_EQ(v4.connections.size(), 1u);
   EXPECT_EQ(v4.connections.front().netType, Sdp::NET_TYPE_IN);
   EXPECT_EQ(v4.connections.front().addrType, Sdp::ADDRESS_TYPE_IP4);
   EXPECT_EQ(v4.connections.front().ttl, 127u);
   ASSERT_EQ(v4.rtcpConnections.size(), 1u);
   // The address in a=rtcp brings its own TTL, so 64 is expected here and not the 127 of the c=
   // line.
   EXPECT_EQ(v4.rtcpConnections.front().ttl, 64u);
   const SdpMediaLine& v6 = *sdp->getMediaLines().back();
   EXPECT_EQ(v6.connections.front().addrType, Sdp::ADDRESS_TYPE_IP6);
   ASSERT_EQ(v6.rtcpConnections.size(), 1u);
   // The type follows the IP6 in the a=rtcp line. IPv6 addresses carry no TTL suffix, hence the
   // plain "ff15::102".
   EXPECT_EQ(v6.rtcpConnections.front().addrType, Sdp::ADDRESS_TYPE_IP6);
   EXPECT_EQ(v6.rtcpConnections.front().addr, "ff15::102");
}

// Shows how a codec is put together from the format list of the m= line, the rtpmap and fmtp lines
// with the same payload number, and defaults where those lines are absent.
TEST(SdpReaderMedia, CodecsPacketTimeAndChannels)
{
   const auto sdp = read(kHead + "c=IN IP4 192.0.2.1\r\nt=0 0\r\n"
                                 "m=audio 4000 RTP/AVP 111 0 18 101\r\n"
                                 "a=rtpmap:111 opus/48000/2\r\n"
                                 "a=fmtp:111 useinbandfec=1\r\n"
                                 "a=fmtp:18 annexb=no\r\n"
                                 "a=rtpmap:101 telephone-event/8000\r\n"
                                 "m=audio 4002 RTP/AVP 8\r\n"
                                 "a=ptime:30\r\n");
   const SdpMediaLine& line = firstLine(*sdp);
   // Zero stands for no a=ptime on this line. The codecs still get a packet time of their own, see
   // the 20000 below.
   EXPECT_EQ(line.packetTime, 0u);
   // One expected codec; the rows stand in the order of the m= line's format list, which is also
   // the order the reader has to keep.
   struct Expected
   {
      std::uint32_t pt;
      const char* subtype;
      std::uint32_t rate;
      std::uint32_t channels;
      const char* fmtp;
   };
   // 111 and 101 are named by their rtpmap lines. 0 and 18 have none, so their names and rates
   // come from the static payload types PCMU and G729. An fmtp line is found by payload number and
   // works without an rtpmap, as for 18. Channels are 1 unless rtpmap says otherwise, as "/2" does
   // for opus.
   const Expected expected[] = {{111, "opus", 48000, 2, "useinbandfec=1"},
                                {0, "PCMU", 8000, 1, ""},
                                {18, "G729", 8000, 1, "annexb=no"},
                                {101, "telephone-event", 8000, 1, ""}};
   // The loop below steps through both lists together, so the sizes must agree before it starts or
   // the iterator could run past the end.
   ASSERT_EQ(line.codecs.size(), std::size(expected));
   auto it = line.codecs.begin();
   for (const Expected& e : expected)
   {
      EXPECT_EQ(it->payloadId, e.pt);
      EXPECT_EQ(it->mimeType, "audio");
      EXPECT_EQ(it->mimeSubtype, e.subtype);
      EXPECT_EQ(it->rate, e.rate);
      // Codec packet times are in microseconds while a=ptime is in milliseconds; without a=ptime
      // the value is 20 ms, thus 20000.
      EXPECT_EQ(it->packetTime, 20000u);
      EXPECT_EQ(it->numCh, e.channels);
      EXPECT_EQ(it->fmtParam, e.fmtp);
      ++it;
   }
   const SdpMediaLine& second = *sdp->getMediaLines().back();
   EXPECT_EQ(second.packetTime, 30u);
   ASSERT_EQ(second.codecs.size(), 1u);
   // The line's a=ptime:30 reaches its codec as 30 * 1000 = 30000.
   EXPECT_EQ(second.codecs.front().packetTime, 30000u);
   EXPECT_EQ(second.codecs.front().mimeSubtype, "PCMA");
}

// The first m= line carries a wide set of attributes, some with values the reader does not know;
// the second has few and shows the defaults and what does not carry over from the first.
TEST(SdpReaderMedia, AttributesOfAMediaLine)
{
   // The k= line is at session level and the second medium has its own, so that both the inherited
   // and the overriding key are seen in one text.
   const auto sdp = read(kHead + "k=base64:c2Vzc2lvbg==\r\nt=0 0\r\n"
                                 "m=video 4000 TCP/RTP/AVP 96\r\n"
                                 "i=camera\r\n"
                                 "c=IN IP4 192.0.2.1\r\n"
                                 "b=AS:512\r\n"
                                 "b=TIAS:500000\r\n"
                                 "a=recvonly\r\n"
                                 "a=maxptime:60\r\n"
                                 "a=orient:landscape\r\n"
                                 "a=sdplang:fr\r\n"
                                 "a=lang:it\r\n"
                                 "a=framerate:25\r\n"
                                 "a=quality:7\r\n"
                                 "a=setup:actpass\r\n"
                                 "a=connection:new\r\n"
                                 "a=fingerprint:SHA-256 AB:CD:EF extra\r\n"
                                 "a=key-mgmt:mikey AQAFgM0XflABAAAAAAAAAAAAAAsAyO\r\n"
                                 "a=curr:qos e2e send\r\n"
                                 "a=curr:bogus e2e send\r\n"
                                 "a=conf:qos remote sendrecv\r\n"
                                 "a=des:qos mandatory local recv\r\n"
                                 "a=des:qos whenever local recv\r\n"
                                 "a=maxprate:8.5\r\n"
                                 "a=label:main\r\n"
                                 "a=mid:v1\r\n"
                                 "a=ice-ufrag:uf\r\n"
                                 "a=ice-pwd:pw\r\n"
                                 "a=remote-candidates:1 192.0.2.10 4000 2 192.0.2.10 4001\r\n"
                                 "m=audio 4002 RTP/AVP 0\r\n"
                                 "k=uri:http://keys.example.com\r\n"
                                 "a=fingerprint:sha-999 AB:CD\r\n");
   const SdpMediaLine& v = firstLine(*sdp);
   EXPECT_EQ(v.mediaType, SdpMediaLine::MEDIA_TYPE_VIDEO);
   // The type and the protocol are kept both as an enum value and as the text of the m= line.
   EXPECT_EQ(v.mediaTypeText, "video");
   EXPECT_EQ(v.transportProtocol, SdpMediaLine::PROTOCOL_TYPE_TCP_RTP_AVP);
   EXPECT_EQ(v.transportProtocolText, "TCP/RTP/AVP");
   EXPECT_EQ(v.title, "camera");
   ASSERT_EQ(v.bandwidths.size(), 2u);
   EXPECT_EQ(v.bandwidths.back().type, Sdp::BANDWIDTH_TYPE_TIAS);
   EXPECT_EQ(v.encryptionKeyMethod, SdpMediaLine::ENCRYPTION_METHOD_BASE64); // the session's k=
   EXPECT_EQ(v.encryptionKeyData, "c2Vzc2lvbg==");
   EXPECT_EQ(v.direction, SdpMediaLine::DIRECTION_RECVONLY);
   EXPECT_EQ(v.maxPacketTime, 60u);
   EXPECT_EQ(v.orientation, SdpMediaLine::ORIENTATION_LANDSCAPE);
   // The two language attributes are easily swapped: a=sdplang fills descriptionLanguage, a=lang
   // fills language.
   EXPECT_EQ(v.descriptionLanguage, "fr");
   EXPECT_EQ(v.language, "it");
   EXPECT_EQ(v.frameRate, 25u);
   EXPECT_EQ(v.quality, 7u);
   EXPECT_EQ(v.tcpSetupAttrib, SdpMediaLine::TCP_SETUP_ACTPASS);
   EXPECT_EQ(v.tcpConnectionAttrib, SdpMediaLine::TCP_CONNECTION_NEW);
   // The hash name is matched without regard to case: the text has SHA-256 in capitals.
   EXPECT_EQ(v.fingerPrintType, SdpMediaLine::FINGERPRINT_HASH_SHA_256);
   // The fingerprint ends at the next space, so the trailing "extra" is left out.
   EXPECT_EQ(v.fingerPrint, "AB:CD:EF");
   EXPECT_EQ(v.keyManagementType, SdpMediaLine::KEY_MANAGEMENT_PROTOCOL_MIKEY);
   EXPECT_EQ(v.keyManagementText, "AQAFgM0XflABAAAAAAAAAAAAAAsAyO");
   // Two a=curr lines are given; the one with "bogus" in place of "qos" is skipped and does not
   // end up as a half-filled entry.
   ASSERT_EQ(v.preConditionCurrentStatus.size(), 1u);
   EXPECT_EQ(v.preConditionCurrentStatus.front().status, SdpMediaLine::PRECONDITION_STATUS_E2E);
   EXPECT_EQ(v.preConditionCurrentStatus.front().direction, SdpMediaLine::PRECONDITION_DIRECTION_SEND);
   ASSERT_EQ(v.preConditionConfirmStatus.size(), 1u);
   EXPECT_EQ(v.preConditionConfirmStatus.front().direction, SdpMediaLine::PRECONDITION_DIRECTION_SENDRECV);
   // "whenever" is no known strength, so that a=des line is skipped as a whole.
   ASSERT_EQ(v.preConditionDesiredStatus.size(), 1u);
   EXPECT_EQ(v.preConditionDesiredStatus.front().strength, SdpMediaLine::PRECONDITION_STRENGTH_MANDATORY);
   EXPECT_EQ(v.preConditionDesiredStatus.front().status, SdpMediaLine::PRECONDITION_STATUS_LOCAL);
   EXPECT_EQ(v.preConditionDesiredStatus.front().direction, SdpMediaLine::PRECONDITION_DIRECTION_RECV);
   EXPECT_DOUBLE_EQ(v.maximumPacketRate, 8.5);
   EXPECT_EQ(v.label, "main");
   EXPECT_EQ(v.identificationTag, "v1");
   EXPECT_EQ(v.iceUserFrag, "uf");
   EXPECT_EQ(v.icePassword, "pw");
   // The attribute is a flat list of component, address and port; its six words make two
   // candidates.
   ASSERT_EQ(v.remoteCandidates.size(), 2u);
   EXPECT_EQ(v.remoteCandidates.back().componentId, 2u);
   EXPECT_EQ(v.remoteCandidates.back().addr, "192.0.2.10");
   EXPECT_EQ(v.remoteCandidates.back().port, 4001u);

   const SdpMediaLine& a = *sdp->getMediaLines().back();
   EXPECT_EQ(a.direction, SdpMediaLine::DIRECTION_SENDRECV); // none given
   // A k= line on the medium replaces the session's key, which was base64.
   EXPECT_EQ(a.encryptionKeyMethod, SdpMediaLine::ENCRYPTION_METHOD_URI);
   // An unknown hash name drops the whole attribute: the type stays NONE and "AB:CD" is not stored
   // either.
   EXPECT_EQ(a.fingerPrintType, SdpMediaLine::FINGERPRINT_HASH_NONE);
   EXPECT_TRUE(a.fingerPrint.empty());
   // There is no session c= line, and the c= line of the first medium does not carry over to this
   // one.
   EXPECT_TRUE(a.connections.empty());
}

TEST(SdpReaderMedia, CandidatesKnownTransportsOnlyAndMatchedToConnections)
{
   const auto sdp = read(kHead + "t=0 0\r\nm=audio 4000 RTP/AVP 0\r\nc=IN IP4 192.0.2.10\r\n"
                                 "a=candidate:1 1 UDP 2130706431 192.0.2.10 4000 typ host\r\n"
                                 "a=candidate:2 1 udp 1694498815 198.51.100.1 6000 typ srflx raddr 192.0.2.10 "
                                 "rport 4000 generation 0 network-id 3\r\n"
                                 "a=candidate:3 1 sctp 100 192.0.2.10 5000 typ host\r\n"
                                 "a=candidate:4 2 udp 2130706430 192.0.2.10 4001\r\n");
   const SdpMediaLine& line = firstLine(*sdp);
   ASSERT_EQ(line.candidates.size(), 3u); // the sctp candidate is dropped
   auto it = line.candidates.begin();     // highest priority first
   // The text lists foundations 1, 2, 3, 4. With 3 dropped, the priorities 2130706431, 2130706430
   // and 1694498815 give the order 1, 4, 2.
   EXPECT_EQ(it->foundation, "1");
   // Written "UDP" in this candidate and "udp" in the others; both are read as the same transport.
   EXPECT_EQ(it->transport, sdpcontainer::SdpCandidate::TRANSPORT_TYPE_UDP);
   EXPECT_EQ(it->type, sdpcontainer::SdpCandidate::CANDIDATE_TYPE_HOST);
   EXPECT_TRUE(it->inUse);
   ++it;
   EXPECT_EQ(it->foundation, "4");
   EXPECT_EQ(it->id, 2u);
   // This candidate has no "typ" part. It is kept, with type NONE, and still takes part in the
   // matching.
   EXPECT_EQ(it->type, sdpcontainer::SdpCandidate::CANDIDATE_TYPE_NONE);
   EXPECT_TRUE(it->inUse); // matches the RTCP connection on port + 1
   ++it;
   EXPECT_EQ(it->type, sdpcontainer::SdpCandidate::CANDIDATE_TYPE_SRFLX);
   // raddr and rport fill fields of their own and do not appear among the extensions checked
   // below.
   EXPECT_EQ(it->relatedAddr, "192.0.2.10");
   EXPECT_EQ(it->relatedPort, 4000u);
   EXPECT_FALSE(it->inUse);
   const std::list<sdpcontainer::SdpCandidate::ExtensionAttribute> ext = {{"generation", "0"}, {"network-id", "3"}};
   EXPECT_EQ(it->extensions, ext);
   // Set for the line as a whole, since candidate 1 matches the RTP connection.
   EXPECT_TRUE(line.rtpCandidateMatched);
}

} // namespace

namespace
{

// A port count can ask for more ports than exist. From 65530 in steps of two, 65532 and 65534
// still fit, while 65536 is beyond the last port, so three connections remain of the 65535 asked
// for.
TEST(SdpReaderMedia, ConnectionsStopAtTheLastPort)
{
   const auto sdp = read(kHead + "c=IN IP4 192.0.2.10\r\nt=0 0\r\nm=audio 65530/65535 RTP/AVP 0\r\n");
   EXPECT_EQ(endpoints(firstLine(*sdp).connections),
             (Endpoints{{"192.0.2.10", 65530}, {"192.0.2.10", 65532}, {"192.0.2.10", 65534}}));
}

} // namespace

namespace
{

// Parses one medium on its own, with the session handed over as a separate argument. The c= and k=
// lines stand at session level, so both the address and the key checked below have to be taken
// from there.
TEST(SdpReaderMedia, AMediumCopiedOutOfItsSessionFallsBackToTheGivenSession)
{
   const SdpContents body{Data(kHead + "c=IN IP4 192.0.2.10\r\nk=clear:abc\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n")};
   // A copy by value, apart from the media list it was taken from; body stays in scope because its
   // session is still needed for the call below.
   const SdpContents::Session::Medium alone = body.session().media().front();
   std::unique_ptr<SdpMediaLine> line(SdpHelperResip::parseSdpMediaLine(alone, body.session(), true));
   EXPECT_EQ(endpoints(line->connections), (Endpoints{{"192.0.2.10", 4000}}));
   EXPECT_EQ(line->encryptionKeyMethod, SdpMediaLine::ENCRYPTION_METHOD_CLEAR);
   EXPECT_EQ(line->encryptionKeyData, "abc");
}

} // namespace
