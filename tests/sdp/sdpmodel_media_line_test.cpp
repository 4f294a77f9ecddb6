// Media lines: defaults, candidate bookkeeping against connections, deep copies.

#include "recon/sdp/SdpMediaLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using sdpcontainer::Sdp;
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpCandidatePair;
using sdpcontainer::SdpCodec;
using sdpcontainer::SdpMediaLine;

// Foundation, transport and type are fixed, so two calls with the same arguments give the same
// candidate, and tests vary just the address, port, component and priority.
// CandidateAddedBeforeItsConnectionIsNeverInUse builds its duplicate this way.
SdpCandidate candidateAt(const char* addr, std::uint32_t port, std::uint32_t component = 1, std::uint64_t priority = 100)
{
   return SdpCandidate("1", component, SdpCandidate::TRANSPORT_TYPE_UDP, priority, addr, port,
                       SdpCandidate::CANDIDATE_TYPE_HOST);
}

TEST(SdpMediaLineDefaults, EverythingZeroNoneOrEmpty)
{
   const SdpMediaLine line;
   EXPECT_EQ(line.mediaType, SdpMediaLine::MEDIA_TYPE_NONE);
   EXPECT_EQ(line.transportProtocol, SdpMediaLine::PROTOCOL_TYPE_NONE);
   EXPECT_EQ(line.direction, SdpMediaLine::DIRECTION_NONE);
   EXPECT_EQ(line.encryptionKeyMethod, SdpMediaLine::ENCRYPTION_METHOD_NONE);
   EXPECT_EQ(line.fingerPrintType, SdpMediaLine::FINGERPRINT_HASH_NONE);
   EXPECT_EQ(line.tcpSetupAttrib, SdpMediaLine::TCP_SETUP_NONE);
   EXPECT_EQ(line.packetTime, 0u);
   EXPECT_EQ(line.maxPacketTime, 0u);
   EXPECT_EQ(line.maximumPacketRate, 0.0);
   EXPECT_TRUE(line.mediaTypeText.empty());
   EXPECT_TRUE(line.identificationTag.empty());
   EXPECT_TRUE(line.codecs.empty());
   EXPECT_TRUE(line.connections.empty());
   EXPECT_TRUE(line.rtcpConnections.empty());
   EXPECT_TRUE(line.candidates.empty());
   EXPECT_TRUE(line.candidatePairs.empty());
   EXPECT_TRUE(line.potentialMediaViews.empty());
   EXPECT_FALSE(line.rtpCandidateMatched);
   EXPECT_FALSE(line.rtcpCandidateMatched);

   // A crypto attribute starts with encryption and authentication on.
   const SdpMediaLine::SdpCryptoAttribute crypto;
   EXPECT_TRUE(crypto.encryptSrtp);
   EXPECT_TRUE(crypto.encryptSrtcp);
   EXPECT_TRUE(crypto.authSrtp);
   // Unlike suite and fecKeyMethod, the FEC order starts at a real setting and not at a NONE
   // value, so code that never sets it hands on FEC_SRTP.
   EXPECT_EQ(crypto.fecOrder, SdpMediaLine::SRTP_FEC_ORDER_FEC_SRTP);
   EXPECT_EQ(crypto.suite, SdpMediaLine::CRYPTO_SUITE_NONE);
   EXPECT_EQ(crypto.fecKeyMethod, SdpMediaLine::CRYPTO_KEY_METHOD_NONE);
   EXPECT_TRUE(crypto.keyParams.empty());
}

TEST(SdpMediaLineConnections, AppendInOrderWithEveryField)
{
   SdpMediaLine line;
   line.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "224.2.1.1", 49170, 127);
   line.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP6, "2001:db8::1", 49172, 0);
   line.addRtcpConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "224.2.1.1", 49171, 127);

   // Copied into a vector so that the entries can be checked by position; the size check that
   // follows must stay fatal, because rtp[0] and rtp[1] would read past the end of a shorter
   // vector.
   const std::vector<SdpMediaLine::SdpConnectionAddress> rtp(line.connections.begin(), line.connections.end());
   ASSERT_EQ(rtp.size(), 2u);
   // The extra parentheses keep the preprocessor from splitting the braced value at its commas
   // into several macro arguments.
   EXPECT_EQ(rtp[0], (SdpMediaLine::SdpConnectionAddress{Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "224.2.1.1", 49170, 127}));
   EXPECT_EQ(rtp[1], (SdpMediaLine::SdpConnectionAddress{Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP6, "2001:db8::1", 49172, 0}));
   ASSERT_EQ(line.rtcpConnections.size(), 1u);
   EXPECT_EQ(line.rtcpConnections.front().port, 49171u);
   EXPECT_EQ(line.rtcpConnections.front().ttl, 127u);
}

struct Address
{
   const char* addr;
   std::uint32_t port;
};

// One row of the matching table: the connections to set up, the single candidate to add
// afterwards, and the two line flags expected from it. RTP and RTCP are expected separately
// because a candidate may match one, both or neither.
struct MatchCase
{
   const char* why;
   std::vector<Address> rtp;
   std::vector<Address> rtcp;
   Address candidate;
   bool rtpMatched;
   bool rtcpMatched;
};

TEST(SdpMediaLineCandidates, MatchingAgainstConnections)
{
   const MatchCase cases[] = {
      {"matches the RTP connection", {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4001}}, {"192.0.2.10", 4000}, true, false},
      {"matches only the RTCP connection", {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4001}}, {"192.0.2.10", 4001}, false,
       true},
      {"matches a later RTP connection", {{"192.0.2.10", 4000}, {"192.0.2.10", 4002}}, {}, {"192.0.2.10", 4002}, true,
       false},
      {"matches a later RTCP connection", {}, {{"192.0.2.10", 4001}, {"192.0.2.11", 4003}}, {"192.0.2.11", 4003}, false,
       true},
      {"same address, other port", {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4001}}, {"192.0.2.10", 4002}, false, false},
      {"same port, other address", {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4001}}, {"192.0.2.11", 4000}, false, false},
      {"address compared as exact bytes", {{"host.example", 4000}}, {}, {"HOST.example", 4000}, false, false},
      {"address prefix is no match", {{"192.0.2.1", 4000}}, {}, {"192.0.2.10", 4000}, false, false},
      {"one address serves both", {{"192.0.2.10", 4000}}, {{"192.0.2.10", 4000}}, {"192.0.2.10", 4000}, true, true},
      {"no connections", {}, {}, {"192.0.2.10", 4000}, false, false},
   };
   for (const MatchCase& c : cases)
   {
      // A fresh line per row is needed because the matched flags accumulate: a true left by one
      // row would spoil the rows after it that expect false.
      SdpMediaLine line;
      for (const Address& a : c.rtp)
      {
         // Connections go in before the candidate, since matching takes place inside addCandidate
         // against the connections present at that moment.
         line.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, a.addr, a.port, 0);
      }
      for (const Address& a : c.rtcp)
      {
         line.addRtcpConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, a.addr, a.port, 0);
      }
      line.addCandidate(candidateAt(c.candidate.addr, c.candidate.port));
      EXPECT_EQ(line.rtpCandidateMatched, c.rtpMatched) << c.why;
      EXPECT_EQ(line.rtcpCandidateMatched, c.rtcpMatched) << c.why;
      // Fatal on purpose: the next check dereferences begin(), which is undefined on an empty set.
      ASSERT_EQ(line.candidates.size(), 1u) << c.why;
      EXPECT_EQ(line.candidates.begin()->inUse, c.rtpMatched || c.rtcpMatched) << c.why;
   }
}

// Adding a candidate may raise a line flag but must not lower one. The first candidate raises the
// RTP flag, the second matches nothing and leaves it standing, and the third raises the RTCP flag,
// so both are true at the end although no single candidate matched both.
TEST(SdpMediaLineCandidates, FlagsAccumulateAndOnlyMatchedCandidatesAreInUse)
{
   SdpMediaLine line;
   line.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.10", 4000, 0);
   line.addRtcpConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.10", 4001, 0);
   // The priorities 300, 200 and 100 fall in the order of insertion, so the set, which runs from
   // high to low priority, is walked in the same order as these calls. Other priorities would
   // change the expected list below.
   line.addCandidate(candidateAt("192.0.2.10", 4000, 1, 300));
   line.addCandidate(candidateAt("198.51.100.7", 6000, 1, 200));
   line.addCandidate(candidateAt("192.0.2.10", 4001, 2, 100));
   EXPECT_TRUE(line.rtpCandidateMatched);
   EXPECT_TRUE(line.rtcpCandidateMatched);

   std::vector<bool> inUse;
   for (const SdpCandidate& c : line.candidates)
   {
      inUse.push_back(c.inUse);
   }
   EXPECT_EQ(inUse, (std::vector<bool>{true, false, true})); // in priority order
}

// Matching is done once, when a candidate is added. A later addConnection does not look again at
// the candidates already held, so code that fills a line has to add the connections first.
TEST(SdpMediaLineCandidates, CandidateAddedBeforeItsConnectionIsNeverInUse)
{
   SdpMediaLine line;
   SdpCandidate early = candidateAt("192.0.2.10", 4000);
   // The extension marks this object as the first of two otherwise equal candidates; the last
   // check reads it back to tell which one the set kept.
   early.addExtensionAttribute("generation", "0");
   line.addCandidate(early);
   line.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.10", 4000, 0);
   EXPECT_FALSE(line.rtpCandidateMatched);
   ASSERT_EQ(line.candidates.size(), 1u);
   EXPECT_FALSE(line.candidates.begin()->inUse);

   // The same candidate again (other extensions) now matches, so the flag is
   // set, but the set keeps the first one as it was.
   SdpCandidate again = candidateAt("192.0.2.10", 4000);
   again.addExtensionAttribute("generation", "1");
   // The match is made for the candidate passed in, whether or not the set takes it. Here the
   // address now equals the connection, so the line's flag goes up, while the insertion is refused
   // as a duplicate and the new object is dropped together with its inUse.
   line.addCandidate(again);
   EXPECT_TRUE(line.rtpCandidateMatched);
   ASSERT_EQ(line.candidates.size(), 1u);
   // The line's flag and the candidates' own flags can therefore disagree: rtpCandidateMatched is
   // true although no stored candidate is in use. Don't derive one from the other.
   EXPECT_FALSE(line.candidates.begin()->inUse);
   EXPECT_EQ(line.candidates.begin()->extensions.front().value, resip::Data("0"));
}

TEST(SdpMediaLineCandidates, FieldOverloadBuildsACandidateNotInUseAndMatchesIt)
{
   SdpMediaLine line;
   line.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "203.0.113.9", 5000, 0);
   line.addCandidate("7", 1, SdpCandidate::TRANSPORT_TYPE_UDP, 42, "203.0.113.9", 5000,
                     SdpCandidate::CANDIDATE_TYPE_SRFLX, "10.0.0.2", 5000);
   // This address equals the related address of the candidate above but no connection, so it must
   // stay unused. Priority 41 sorts it behind the one with 42, which is why begin() below is the
   // server reflexive candidate and std::next reaches this one.
   line.addCandidate("8", 1, SdpCandidate::TRANSPORT_TYPE_UDP, 41, "10.0.0.2", 5000, SdpCandidate::CANDIDATE_TYPE_HOST);
   ASSERT_EQ(line.candidates.size(), 2u);
   const SdpCandidate& first = *line.candidates.begin();
   EXPECT_EQ(first.foundation, resip::Data("7"));
   EXPECT_EQ(first.type, SdpCandidate::CANDIDATE_TYPE_SRFLX);
   EXPECT_EQ(first.relatedAddr, resip::Data("10.0.0.2"));
   EXPECT_EQ(first.relatedPort, 5000u);
   EXPECT_TRUE(first.inUse);
   EXPECT_FALSE(std::next(line.candidates.begin())->inUse);
}

// A line with every list and record filled, so a copy has something to share
// if it were shallow.
SdpMediaLine makeFullLine()
{
   // Has to build an equal line on each call, because the copy tests compare results of separate
   // calls with ==. A value that changed between calls, such as a counter or a time, would break
   // them. Lists must stay non-empty too, since the mutations below call front() on them.
   SdpMediaLine line;
   line.mediaType = SdpMediaLine::MEDIA_TYPE_AUDIO;
   line.mediaTypeText = "audio";
   line.transportProtocol = SdpMediaLine::PROTOCOL_TYPE_RTP_SAVP;
   line.transportProtocolText = "RTP/SAVP";
   line.codecs.push_back(SdpCodec(0, "audio", "PCMU", 8000, 20000, 1, ""));
   line.codecs.push_back(SdpCodec(101, "audio", "telephone-event", 8000, 20000, 1, "0-16"));
   line.title = "main audio";
   // Both connections have to be here before the addCandidate calls further down. Port 4000 then
   // matches RTP and 4001 matches RTCP, which raises both line flags and marks both candidates as
   // in use, as CopyKeepsEveryValueAndTheCandidateBookkeeping expects.
   line.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.10", 4000, 0);
   line.addRtcpConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.10", 4001, 0);
   line.bandwidths.push_back({Sdp::BANDWIDTH_TYPE_AS, 64});
   line.encryptionKeyMethod = SdpMediaLine::ENCRYPTION_METHOD_BASE64;
   line.encryptionKeyData = "a2V5";
   line.direction = SdpMediaLine::DIRECTION_SENDRECV;
   line.packetTime = 20;
   line.maxPacketTime = 40;
   line.orientation = SdpMediaLine::ORIENTATION_LANDSCAPE;
   line.descriptionLanguage = "en";
   line.language = "de";
   line.frameRate = 30;
   line.quality = 5;
   line.tcpSetupAttrib = SdpMediaLine::TCP_SETUP_ACTPASS;
   line.tcpConnectionAttrib = SdpMediaLine::TCP_CONNECTION_NEW;
   SdpMediaLine::SdpCryptoAttribute crypto;
   crypto.tag = 1;
   crypto.suite = SdpMediaLine::CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80;
   // A list inside a record that itself sits in a list, so the copy has to go two levels down. The
   // "crypto key" mutation changes this very key to see that it does.
   crypto.keyParams.push_back({SdpMediaLine::CRYPTO_KEY_METHOD_INLINE, "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz", 1048576, 1, 4});
   crypto.sessParams.push_back("UNKNOWN_PARAM=1");
   line.cryptos.push_back(crypto);
   line.fingerPrintType = SdpMediaLine::FINGERPRINT_HASH_SHA_256;
   line.fingerPrint = "AB:CD";
   line.keyManagementType = SdpMediaLine::KEY_MANAGEMENT_PROTOCOL_MIKEY;
   line.keyManagementText = "AQAFgM0";
   line.preConditionCurrentStatus.push_back(
      {SdpMediaLine::PRECONDITION_TYPE_QOS, SdpMediaLine::PRECONDITION_STATUS_LOCAL, SdpMediaLine::PRECONDITION_DIRECTION_NONE});
   line.preConditionConfirmStatus.push_back(
      {SdpMediaLine::PRECONDITION_TYPE_QOS, SdpMediaLine::PRECONDITION_STATUS_E2E, SdpMediaLine::PRECONDITION_DIRECTION_SEND});
   line.preConditionDesiredStatus.push_back({SdpMediaLine::PRECONDITION_TYPE_QOS, SdpMediaLine::PRECONDITION_STATUS_REMOTE,
                                             SdpMediaLine::PRECONDITION_DIRECTION_SENDRECV,
                                             SdpMediaLine::PRECONDITION_STRENGTH_MANDATORY});
   line.maximumPacketRate = 12.5;
   line.label = "1";
   line.identificationTag = "audio0";
   line.iceUserFrag = "ufrag";
   line.icePassword = "password";
   line.remoteCandidates.push_back({1, "192.0.2.20", 5000});
   SdpCandidate candidate = candidateAt("192.0.2.10", 4000);
   candidate.addExtensionAttribute("generation", "0");
   line.addCandidate(candidate);
   // Priority 99 is one below the default of 100, which places this candidate second. The first in
   // the set is thus the one on port 4000 with the "generation" extension, and later checks on
   // begin() depend on that.
   line.addCandidate(candidateAt("192.0.2.10", 4001, 2, 99));
   // The pair is given newly built candidates, not the ones in line.candidates. They have not gone
   // through addCandidate, so the matching above has not touched them.
   line.candidatePairs.insert(SdpCandidatePair(candidateAt("192.0.2.10", 4000), candidateAt("192.0.2.20", 5000),
                                               SdpCandidatePair::OFFERER_TYPE_LOCAL));
   // An alternative view is a full media line with its own codecs and connections, so copying the
   // outer line means copying lines within it. Two of the mutations reach into this inner line.
   SdpMediaLine view;
   view.transportProtocol = SdpMediaLine::PROTOCOL_TYPE_UDP_TLS_RTP_SAVP;
   view.codecs.push_back(SdpCodec(8, "audio", "PCMA", 8000, 20000, 1, ""));
   view.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.10", 4000, 0);
   view.potentialMediaViewString = "1 t=1";
   line.potentialMediaViews.push_back(view);
   line.potentialMediaViewString = "";
   return line;
}

// Each mutation touches one part of a copy; the source must not change.
TEST(SdpMediaLineCopy, CopyIsIndependentOfItsSource)
{
   using Mutation = void (*)(SdpMediaLine&);
   // The lambdas capture nothing, which is what lets them convert to the plain function pointer
   // type Mutation. A new entry must really change the value that makeFullLine set, or the
   // comparison after it cannot fail as expected; this is why the "flag" entry negates the flag
   // instead of assigning a constant.
   const struct
   {
      const char* what;
      Mutation mutate;
   } mutations[] = {
      {"codec field", [](SdpMediaLine& l) { l.codecs.front().mimeSubtype = "PCMA"; }},
      {"codec list", [](SdpMediaLine& l) { l.codecs.clear(); }},
      {"connection address", [](SdpMediaLine& l) { l.connections.front().addr = "203.0.113.1"; }},
      {"rtcp connection port", [](SdpMediaLine& l) { l.rtcpConnections.front().port = 9; }},
      {"bandwidth", [](SdpMediaLine& l) { l.bandwidths.front().bandwidth = 1; }},
      {"crypto key", [](SdpMediaLine& l) { l.cryptos.front().keyParams.front().key = "other"; }},
      {"crypto session params", [](SdpMediaLine& l) { l.cryptos.front().sessParams.push_back("KDR=1"); }},
      {"preconditions", [](SdpMediaLine& l) { l.preConditionDesiredStatus.clear(); }},
      {"remote candidates", [](SdpMediaLine& l) { l.remoteCandidates.front().port = 1; }},
      {"candidate set", [](SdpMediaLine& l) { l.addCandidate(candidateAt("203.0.113.1", 1)); }},
      {"candidate pairs", [](SdpMediaLine& l) { l.candidatePairs.clear(); }},
      {"potential view codec", [](SdpMediaLine& l) { l.potentialMediaViews.front().codecs.front().payloadId = 9; }},
      {"potential view connection",
       [](SdpMediaLine& l) { l.potentialMediaViews.front().connections.front().addr = "x"; }},
      {"text field", [](SdpMediaLine& l) { l.identificationTag = "video0"; }},
      {"flag", [](SdpMediaLine& l) { l.rtcpCandidateMatched = !l.rtcpCandidateMatched; }},
   };
   // No mutation is ever applied to this line. It is the yardstick for telling which side changed
   // when source and copy come to differ.
   const SdpMediaLine reference = makeFullLine();
   for (const auto& m : mutations)
   {
      // Copy construction.
      {
         const SdpMediaLine source = makeFullLine();
         // Checked before copying, so that a makeFullLine that gives unequal results stops the
         // test here and is not reported as a copy that shares data.
         ASSERT_TRUE(source == reference);
         SdpMediaLine copy(source);
         EXPECT_TRUE(copy == source) << m.what;
         m.mutate(copy);
         // Guards the next check. If operator== ignored the changed part, source == reference
         // would hold even with that part shared, and the test would prove nothing for it.
         EXPECT_FALSE(copy == source) << m.what << ": mutation not seen by the comparison";
         EXPECT_TRUE(source == reference) << m.what << ": source changed through a copy";
      }
      // Assignment over a line that already held data.
      {
         SdpMediaLine source = makeFullLine();
         SdpMediaLine assigned;
         // Old content has to be replaced, not added to. If the connection "old" survived the
         // assignment, the line would hold two connections and the comparison with source would
         // fail.
         assigned.addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "old", 1, 0);
         assigned = source;
         EXPECT_TRUE(assigned == source) << m.what;
         m.mutate(assigned);
         EXPECT_TRUE(source == reference) << m.what << ": source changed through an assigned copy";
         // And the other way round: the copy does not follow the source.
         SdpMediaLine copy(source);
         // Now the source changes, so it can no longer serve for comparison, and the copy is held
         // against reference instead. This works because the check above has shown that source was
         // still equal to reference when the copy was taken, give or take the one reported
         // failure.
         m.mutate(source);
         EXPECT_TRUE(copy == reference) << m.what << ": copy changed through its source";
      }
   }
}

TEST(SdpMediaLineCopy, CopyKeepsEveryValueAndTheCandidateBookkeeping)
{
   const SdpMediaLine source = makeFullLine();
   // Members are read one by one here, so unlike in the test above the result does not hang on
   // operator== looking at them.
   const SdpMediaLine copy(source);
   EXPECT_EQ(copy.codecs.size(), 2u);
   EXPECT_EQ(copy.codecs.back().fmtParam, resip::Data("0-16"));
   EXPECT_EQ(copy.candidates.size(), 2u);
   EXPECT_TRUE(copy.rtpCandidateMatched);
   EXPECT_TRUE(copy.rtcpCandidateMatched);
   // begin() is the candidate on port 4000, as priority 100 sorts before 99. It matched the RTP
   // connection in makeFullLine, and both this mark and its one extension must come across with
   // the set.
   EXPECT_TRUE(copy.candidates.begin()->inUse);
   EXPECT_EQ(copy.candidates.begin()->extensions.size(), 1u);
   ASSERT_EQ(copy.cryptos.size(), 1u);
   EXPECT_EQ(copy.cryptos.front().keyParams.front().srtpLifetime, 1048576u);
   ASSERT_EQ(copy.potentialMediaViews.size(), 1u);
   EXPECT_EQ(copy.potentialMediaViews.front().potentialMediaViewString, resip::Data("1 t=1"));
   // Exact comparison is fine for this floating point value, since 12.5 has an exact binary form.
   EXPECT_EQ(copy.maximumPacketRate, 12.5);
}

} // namespace
