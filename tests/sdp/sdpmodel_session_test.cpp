// Sessions: defaults, filling, ownership of media lines, deep copies and the
// local foundation allocator.

#include "recon/sdp/Sdp.h"
#include "recon/sdp/SdpMediaLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using sdpcontainer::Sdp;
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpMediaLine;

// Counts deletions, so a test sees that the session deletes what it owns.
class CountedLine : public SdpMediaLine
{
public:
   // In deleted(deleted) the outer name is the member and the inner one the parameter, so the
   // member is bound to the caller's counter.
   explicit CountedLine(int& deleted, const char* mid) : deleted(deleted)
   {
      identificationTag = mid;
   }
   // Sessions hold plain SdpMediaLine pointers. The count works because the base destructor is
   // virtual, which the override demands, so deleting through the base pointer arrives here.
   ~CountedLine() override
   {
      ++deleted;
   }

private:
   // Refers to a variable of the test, which must outlive the line. The tests therefore declare
   // the counter before the session that owns the lines.
   int& deleted;
};

// Returns a bare pointer that nobody owns yet; the tests hand it straight to addMediaLine, which
// takes it over. The connection is there so that the copy test has a nested entry to change.
SdpMediaLine* lineWithMid(const char* mid)
{
   auto* line = new SdpMediaLine;
   line->identificationTag = mid;
   line->addConnection(Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.10", 4000, 0);
   return line;
}

// Reduces a session to its line tags, so that one comparison covers the number, the identity and
// the order of the lines.
std::vector<resip::Data> mids(const Sdp& sdp)
{
   std::vector<resip::Data> result;
   for (const SdpMediaLine* line : sdp.getMediaLines())
   {
      result.push_back(line->identificationTag);
   }
   return result;
}

TEST(SdpSessionDefaults, VersionOneAndEverythingElseEmpty)
{
   const Sdp sdp;
   EXPECT_EQ(sdp.sdpVersion, 1u);
   EXPECT_EQ(sdp.origSessionId, 0u);
   EXPECT_EQ(sdp.origSessionVersion, 0u);
   EXPECT_EQ(sdp.origNetType, Sdp::NET_TYPE_NONE);
   EXPECT_EQ(sdp.origAddressType, Sdp::ADDRESS_TYPE_NONE);
   EXPECT_EQ(sdp.conferenceType, Sdp::CONFERENCE_TYPE_NONE);
   EXPECT_FALSE(sdp.icePassiveOnlyMode);
   EXPECT_EQ(sdp.maximumPacketRate, 0.0);
   EXPECT_TRUE(sdp.origUserName.empty());
   EXPECT_TRUE(sdp.sessionName.empty());
   EXPECT_TRUE(sdp.sessionUri.empty());
   EXPECT_TRUE(sdp.emailAddresses.empty());
   EXPECT_TRUE(sdp.bandwidths.empty());
   EXPECT_TRUE(sdp.times.empty());
   EXPECT_TRUE(sdp.groups.empty());
   EXPECT_TRUE(sdp.getMediaLines().empty());
   EXPECT_TRUE(sdp.getLocalFoundations().empty());
}

TEST(SdpSessionFilling, OriginatorEmailsAndPhones)
{
   Sdp sdp;
   // Session ids are 64-bit.
   sdp.setOriginatorInfo("alice", 0xFFFF'FFFF'FFFF'FFF0ULL, 0x1'0000'0002ULL, Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP6,
                         "2001:db8::5");
   EXPECT_EQ(sdp.origUserName, resip::Data("alice"));
   EXPECT_EQ(sdp.origSessionId, 0xFFFF'FFFF'FFFF'FFF0ULL);
   // This value needs more than 32 bits: cut down to 32 it would read 2, so a narrower member or
   // parameter would show up here.
   EXPECT_EQ(sdp.origSessionVersion, 0x1'0000'0002ULL);
   EXPECT_EQ(sdp.origNetType, Sdp::NET_TYPE_IN);
   EXPECT_EQ(sdp.origAddressType, Sdp::ADDRESS_TYPE_IP6);
   EXPECT_EQ(sdp.origUnicastAddr, resip::Data("2001:db8::5"));

   // Called on a session that already holds a name and address. Null strings must clear those old
   // values, not leave "alice" in place.
   sdp.setOriginatorInfo(nullptr, 1, 2, Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, nullptr);
   EXPECT_TRUE(sdp.origUserName.empty());
   EXPECT_TRUE(sdp.origUnicastAddr.empty());

   sdp.addEmailAddress("j.doe@example.com (Jane Doe)");
   sdp.addEmailAddress("ops@example.com");
   sdp.addPhoneNumber("+1 617 555-6011");
   EXPECT_EQ(std::vector<resip::Data>(sdp.emailAddresses.begin(), sdp.emailAddresses.end()),
             (std::vector<resip::Data>{"j.doe@example.com (Jane Doe)", "ops@example.com"}));
   EXPECT_EQ(std::vector<resip::Data>(sdp.phoneNumbers.begin(), sdp.phoneNumbers.end()),
             (std::vector<resip::Data>{"+1 617 555-6011"}));
}

TEST(SdpSessionMediaLines, KeptInOrderOwnedAndDeletedWithTheSession)
{
   int deleted = 0;
   {
      Sdp sdp;
      EXPECT_TRUE(sdp.addMediaLine(new CountedLine(deleted, "audio")));
      EXPECT_TRUE(sdp.addMediaLine(new CountedLine(deleted, "video")));
      // Null is refused with false and not stored; the list of tags checked next still has two
      // entries, and mids would otherwise dereference the null pointer.
      EXPECT_FALSE(sdp.addMediaLine(nullptr));
      EXPECT_EQ(mids(sdp), (std::vector<resip::Data>{"audio", "video"}));
      EXPECT_EQ(deleted, 0);
   }
   // Leaving the block destroyed the session and with it both lines, one deletion each. A count
   // above two would mean that a line was deleted twice.
   EXPECT_EQ(deleted, 2);

   Sdp sdp;
   sdp.addMediaLine(new CountedLine(deleted, "a"));
   sdp.clearMediaLines();
   // The counter goes on from 2, and clearMediaLines deletes at once: 2 + 1 gives 3 while the
   // session is still alive. It also has to drop the pointer, or the session's destructor would
   // delete the line again.
   EXPECT_EQ(deleted, 3);
   EXPECT_TRUE(sdp.getMediaLines().empty());
   sdp.addMediaLine(lineWithMid("b"));
   EXPECT_EQ(mids(sdp), (std::vector<resip::Data>{"b"}));
}

Sdp makeSession()
{
   Sdp sdp;
   // Differs from the default of 1, so a copy that forgot the version would be noticed. Like
   // makeFullLine for media lines, this function must give equal content on each call, since one
   // session serves as reference for another.
   sdp.sdpVersion = 0;
   sdp.setOriginatorInfo("bob", 7, 8, Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, "192.0.2.1");
   sdp.sessionName = "call";
   sdp.addEmailAddress("bob@example.com");
   sdp.bandwidths.push_back({Sdp::BANDWIDTH_TYPE_CT, 128});
   // The repeats sit inside a time entry and the offsets inside a repeat, which gives the copy
   // test a list three levels deep to change.
   sdp.times.push_back({3034423619ULL, 3042462419ULL, {{604800, 3600, {0, 90000}}}});
   sdp.timeZones.push_back({-2, 3600});
   sdp.groups.push_back({Sdp::GROUP_SEMANTICS_LS, {"1", "2"}});
   sdp.conferenceType = Sdp::CONFERENCE_TYPE_MODERATED;
   sdp.icePassiveOnlyMode = true;
   sdp.maximumPacketRate = 2.5;
   sdp.addMediaLine(lineWithMid("audio"));
   sdp.addMediaLine(lineWithMid("video"));
   // Called for its side effect: it leaves an entry with id "1" in the foundation table, so that a
   // copy has something to carry over. The returned id is not needed.
   sdp.getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", "");
   return sdp;
}

// Asks for equal values but separate media line objects. It must return void because of the fatal
// assertion inside, and a failure there leaves just this helper, so the calling test carries on.
void expectSameContent(const Sdp& a, const Sdp& b)
{
   EXPECT_EQ(a.sdpVersion, b.sdpVersion);
   EXPECT_EQ(a.origUserName, b.origUserName);
   EXPECT_EQ(a.origSessionId, b.origSessionId);
   EXPECT_EQ(a.origUnicastAddr, b.origUnicastAddr);
   EXPECT_EQ(a.sessionName, b.sessionName);
   EXPECT_EQ(a.emailAddresses, b.emailAddresses);
   EXPECT_EQ(a.bandwidths, b.bandwidths);
   EXPECT_EQ(a.times, b.times);
   EXPECT_EQ(a.timeZones, b.timeZones);
   EXPECT_EQ(a.groups, b.groups);
   EXPECT_EQ(a.conferenceType, b.conferenceType);
   EXPECT_EQ(a.icePassiveOnlyMode, b.icePassiveOnlyMode);
   EXPECT_EQ(a.maximumPacketRate, b.maximumPacketRate);
   EXPECT_EQ(a.getLocalFoundations(), b.getLocalFoundations());
   // The loop below tests only the iterator of the first list, so without equal sizes the second
   // could run past its end.
   ASSERT_EQ(a.getMediaLines().size(), b.getMediaLines().size());
   auto ia = a.getMediaLines().begin();
   auto ib = b.getMediaLines().begin();
   for (; ia != a.getMediaLines().end(); ++ia, ++ib)
   {
      // Compares the pointers themselves. A session deletes its lines, so a pointer held by two
      // sessions would be deleted twice.
      EXPECT_NE(*ia, *ib) << "media line shared between two sessions";
      EXPECT_TRUE(**ia == **ib);
   }
}

TEST(SdpSessionCopy, CopyHasItsOwnMediaLines)
{
   const Sdp reference = makeSession();
   Sdp source = makeSession();
   // Held by pointer so that the copy can be destroyed in the middle of the test, before the
   // source.
   auto copy = std::make_unique<Sdp>(source);
   expectSameContent(*copy, source);

   copy->getMediaLines().front()->identificationTag = "changed";
   copy->getMediaLines().front()->connections.front().port = 1;
   copy->times.front().repeats.front().offsets.push_back(5);
   copy->groups.front().idTags.clear();
   // The type and server address form a new combination, so this adds an entry to the copy's
   // table, which must not appear in the source's.
   copy->getLocalFoundationId(SdpCandidate::CANDIDATE_TYPE_RELAY, "10.0.0.1", "203.0.113.1");
   expectSameContent(source, reference);

   // Deleting the copy leaves the source's lines alive (ASan would see a
   // use after free below otherwise).
   copy.reset();
   EXPECT_EQ(mids(source), (std::vector<resip::Data>{"audio", "video"}));
}

TEST(SdpSessionCopy, AssignmentReplacesTheOldLinesAndSurvivesSelfAssignment)
{
   int deleted = 0;
   Sdp target;
   target.addMediaLine(new CountedLine(deleted, "old"));
   const Sdp source = makeSession();
   target = source;
   // The line that target owned before must be deleted by the assignment itself, exactly once, not
   // later by the destructor.
   EXPECT_EQ(deleted, 1);
   expectSameContent(target, source);

   // Going through a reference gives a self-assignment without writing target = target, which some
   // compilers warn about. An operator that deleted its own lines before copying would read freed
   // memory here and lose "audio" and "video".
   Sdp& alias = target;
   target = alias;
   expectSameContent(target, source);
   EXPECT_EQ(mids(target), (std::vector<resip::Data>{"audio", "video"}));
}

TEST(SdpSessionFoundations, SameCombinationSameIdNewCombinationNextNumber)
{
   Sdp sdp;
   struct Case
   {
      SdpCandidate::CandidateType type;
      const char* base;
      const char* stun;
      const char* expected;
   };
   // The rows share one session and depend on their order. Row three repeats row one and gets "1"
   // again without using up a number, so the next new combination is "3", not "4". Type, base and
   // server address all count: changing any one of them gives a new id. Null and empty text are
   // the same key, so both of the last rows give "6".
   const Case cases[] = {
      {SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", "", "1"},
      {SdpCandidate::CANDIDATE_TYPE_SRFLX, "10.0.0.1", "203.0.113.1", "2"},
      {SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.1", "", "1"},
      {SdpCandidate::CANDIDATE_TYPE_HOST, "10.0.0.2", "", "3"},
      {SdpCandidate::CANDIDATE_TYPE_RELAY, "10.0.0.1", "", "4"},
      {SdpCandidate::CANDIDATE_TYPE_SRFLX, "10.0.0.1", "203.0.113.2", "5"},
      {SdpCandidate::CANDIDATE_TYPE_SRFLX, "10.0.0.1", "203.0.113.1", "2"},
      {SdpCandidate::CANDIDATE_TYPE_HOST, nullptr, nullptr, "6"},
      {SdpCandidate::CANDIDATE_TYPE_HOST, "", "", "6"},
   };
   for (const Case& c : cases)
   {
      // The ternaries in the message are needed because streaming a null char pointer is
      // undefined.
      EXPECT_EQ(sdp.getLocalFoundationId(c.type, c.base, c.stun), resip::Data(c.expected))
         << c.type << " " << (c.base ? c.base : "null") << " " << (c.stun ? c.stun : "null");
   }
   // Nine calls with six distinct combinations; the three repeats must not have added entries.
   EXPECT_EQ(sdp.getLocalFoundations().size(), 6u);
   const auto& entry = sdp.getLocalFoundations().at("2");
   EXPECT_EQ(entry.type, SdpCandidate::CANDIDATE_TYPE_SRFLX);
   EXPECT_EQ(entry.baseAddr, resip::Data("10.0.0.1"));
   EXPECT_EQ(entry.stunAddr, resip::Data("203.0.113.1"));
}

} // namespace
