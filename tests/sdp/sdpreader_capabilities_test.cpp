// The SDP reader: capability negotiation (RFC 5939) and the alternative
// media views it describes.
#include "recon/sdp/SdpHelperResip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using resip::Data;
using resip::SdpContents;
using sdpcontainer::SdpHelperResip;
using sdpcontainer::SdpMediaLine;

namespace
{

TEST(SdpReaderCapabilities, TransportCapabilitiesNumberFromTheFirstId)
{
   std::list<SdpHelperResip::TransportCapability> list;
   // The value holds one id followed by protocols, which are numbered upwards from it: the first
   // gets 1 and RTP/AVP gets 2.
   SdpHelperResip::parseTransportCapabilities("1 UDP/TLS/RTP/SAVP RTP/AVP", list);
   // Appends to the same list and takes its own starting id, so the numbering jumps from 2 to 5
   // and does not continue with 3.
   SdpHelperResip::parseTransportCapabilities("5 RTP/SAVPF", list);
   ASSERT_EQ(list.size(), 3u);
   auto it = list.begin();
   EXPECT_EQ(it->id, 1u);
   EXPECT_EQ(it->type, SdpMediaLine::PROTOCOL_TYPE_UDP_TLS_RTP_SAVP);
   // The increment inside the check moves the iterator on, and the line after it reads the type of
   // that same entry.
   EXPECT_EQ((++it)->id, 2u);
   EXPECT_EQ(it->type, SdpMediaLine::PROTOCOL_TYPE_RTP_AVP);
   EXPECT_EQ((++it)->id, 5u);
   EXPECT_EQ(it->type, SdpMediaLine::PROTOCOL_TYPE_RTP_SAVPF);
}

TEST(SdpReaderCapabilities, AttributeCapabilitiesLaterIdWins)
{
   SdpHelperResip::AttributeCapabilityMap map;
   SdpHelperResip::parseAttributeCapability("1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S0V5", map);
   SdpHelperResip::parseAttributeCapability("2 rtcp-mux", map);
   SdpHelperResip::parseAttributeCapability("1 ptime:30", map);
   // Id 1 was given twice and replaced, so three calls leave two entries. The size is checked
   // first because reading with [] would add an empty entry for a missing id.
   ASSERT_EQ(map.size(), 2u);
   EXPECT_EQ(map[1].name, "ptime");
   EXPECT_EQ(map[1].value, "30");
   EXPECT_EQ(map[2].name, "rtcp-mux");
   EXPECT_TRUE(map[2].value.empty());
}

struct ExpectedConfig
{
   // Zero stands for a configuration whose value has no t= part.
   std::uint32_t transport;
   bool deleteMedia;
   bool deleteSession;
   std::vector<std::pair<std::uint32_t, bool>> refs; // id, optional
};

struct PcfgCase
{
   const char* label;
   const char* value;
   std::vector<ExpectedConfig> expected;
};

// Built on the first call and kept for the whole run, so the reference stays valid whenever the
// suite below asks for the table.
const std::vector<PcfgCase>& pcfgCases()
{
   // Whichever of a= and t= is written first varies slowest. The first row pairs list 1,2,3,[4,5]
   // with transports 1 and 2, then [6,7] with both, giving four entries; the second row starts
   // with t= and so gives 3 with 8, 3 with 9, 4 with 8, 4 with 9. Brackets make the ids inside
   // optional, a delete prefix holds for all alternatives, and parts such as x= are skipped. With
   // neither a= nor t= there is nothing to combine.
   static const std::vector<PcfgCase> cases = {
      {"attributes_then_transports", "1 a=-m:1,2,3,[4,5]|[6,7] x=blah t=1|2 y=foo",
       {{1, true, false, {{1, false}, {2, false}, {3, false}, {4, true}, {5, true}}},
        {2, true, false, {{1, false}, {2, false}, {3, false}, {4, true}, {5, true}}},
        {1, true, false, {{6, true}, {7, true}}},
        {2, true, false, {{6, true}, {7, true}}}}},
      {"transports_then_attributes", "2 t=3|4 a=-ms:8|9",
       {{3, true, true, {{8, false}}}, {3, true, true, {{9, false}}}, {4, true, true, {{8, false}}},
        {4, true, true, {{9, false}}}}},
      {"attributes_only", "3 a=-s:1|2", {{0, false, true, {{1, false}}}, {0, false, true, {{2, false}}}}},
      {"transports_only", "4 t=1|2", {{1, false, false, {}}, {2, false, false, {}}}},
      {"neither", "5 x=1", {}},
   };
   return cases;
}

class SdpReaderPcfg : public ::testing::TestWithParam<PcfgCase>
{
};

TEST_P(SdpReaderPcfg, ConfigurationsAreEveryCombinationInOrder)
{
   std::list<SdpHelperResip::PotentialConfiguration> got;
   SdpHelperResip::parsePotentialConfiguration(GetParam().value, got);
   // Fatal because the loop steps through got in time with the expected list and does not test for
   // its end.
   ASSERT_EQ(got.size(), GetParam().expected.size());
   auto it = got.begin();
   for (const ExpectedConfig& e : GetParam().expected)
   {
      // Takes the expected id from the first character of the value, so the rows of the table must
      // use ids of one digit.
      EXPECT_EQ(it->id, Data(GetParam().value).substr(0, 1).convertUnsignedLong());
      EXPECT_EQ(it->transportId, e.transport);
      EXPECT_EQ(it->deleteMediaAttributes, e.deleteMedia);
      EXPECT_EQ(it->deleteSessionAttributes, e.deleteSession);
      std::vector<std::pair<std::uint32_t, bool>> refs;
      for (const auto& r : it->attributes) refs.emplace_back(r.id, r.optional);
      EXPECT_EQ(refs, e.refs);
      ++it;
   }
}

// The labels become part of the test names, and GoogleTest accepts only unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, SdpReaderPcfg, ::testing::ValuesIn(pcfgCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SdpReaderCapabilities, PotentialViewsOfAMediaLine)
{
   const SdpContents body{Data("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
                               "m=audio 4000 RTP/AVP 0\r\n"
                               "a=tcap:1 RTP/SAVP UDP/TLS/RTP/SAVP\r\n"
                               "a=acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:S0V5\r\n"
                               "a=acap:2 fingerprint:sha-256 AB:CD\r\n"
                               "a=acap:3 ptime:30\r\n"
                               "a=pcfg:1 t=1|7|2 a=1,3|[2,9]\r\n"
                               "a=pcfg:2 a=3\r\n"
                               "m=video 0 RTP/AVP 31\r\n"
                               "a=pcfg:4 a=-ms:9\r\n")};
   std::unique_ptr<sdpcontainer::Sdp> sdp(SdpHelperResip::createSdpFromSdpContents(body));
   const SdpMediaLine& audio = *sdp->getMediaLines().front();
   // Capabilities are offers for the alternative views. The crypto in acap 1 must not leak into
   // the actual line, which keeps its own protocol and no keys.
   EXPECT_TRUE(audio.cryptos.empty());
   EXPECT_EQ(audio.transportProtocolText, "RTP/AVP");

   // Transport 7 has no tcap entry; only the first pcfg value counts; id 9
   // has no acap entry.
   std::vector<std::string> views;
   for (const SdpMediaLine& v : audio.potentialMediaViews) views.push_back(v.potentialMediaViewString.toString());
   // Three transports times two attribute lists would be six views. Without transport 7 four
   // remain, with the transport varying slowest, and [2,9] shrinks to [2].
   EXPECT_EQ(views, (std::vector<std::string>{"1 t=1 a=1,3", "1 t=1 a=[2]", "1 t=2 a=1,3", "1 t=2 a=[2]"}));

   const SdpMediaLine& first = audio.potentialMediaViews.front();
   EXPECT_EQ(first.transportProtocol, SdpMediaLine::PROTOCOL_TYPE_RTP_SAVP);
   EXPECT_EQ(first.transportProtocolText, "RTP/SAVP");
   ASSERT_EQ(first.cryptos.size(), 1u);
   // The view takes on attributes 1 and 3, so the crypto comes from acap 1 and the packet time
   // from "ptime:30" in acap 3.
   EXPECT_EQ(first.packetTime, 30u);
   // No capability mentions a connection; the view has it from the medium it belongs to, port 4000
   // included.
   ASSERT_EQ(first.connections.size(), 1u);
   EXPECT_EQ(first.connections.front().port, 4000u);
   const SdpMediaLine& last = audio.potentialMediaViews.back();
   EXPECT_EQ(last.transportProtocolText, "UDP/TLS/RTP/SAVP");
   // This is the view "1 t=2 a=[2]", so it has the fingerprint of acap 2 and no crypto, which
   // belongs to the other attribute list.
   EXPECT_EQ(last.fingerPrintType, SdpMediaLine::FINGERPRINT_HASH_SHA_256);
   EXPECT_TRUE(last.cryptos.empty());
   EXPECT_TRUE(last.potentialMediaViews.empty());

   // A delete flag alone still writes " a=" with the flag; the protocol is the
   // medium's own, in the table's text.
   const SdpMediaLine& video = *sdp->getMediaLines().back();
   // Id 9 has no acap entry here either, yet the view is still made, just without attributes.
   ASSERT_EQ(video.potentialMediaViews.size(), 1u);
   EXPECT_EQ(video.potentialMediaViews.front().potentialMediaViewString, "4 a=-ms:");
   EXPECT_EQ(video.potentialMediaViews.front().transportProtocolText, "RTP/AVP");
}

} // namespace
