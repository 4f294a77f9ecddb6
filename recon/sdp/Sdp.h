#pragma once
// The system's model of one SDP session description: the session fields and
// its media lines, which it owns.
//
// Threads: plain data without locks; one instance is built, read and deleted
// on one thread.

#include "recon/sdp/SdpCandidate.h"
#include "recon/sdp/SdpText.h"
#include "sipstack/rutil/Data.h"

#include <cstdint>
#include <list>
#include <map>

namespace sdpcontainer
{

class SdpMediaLine;

class Sdp
{
public:
   enum NetType
   {
      NET_TYPE_NONE,
      NET_TYPE_IN
   };

   enum AddressType
   {
      ADDRESS_TYPE_NONE,
      ADDRESS_TYPE_IP4,
      ADDRESS_TYPE_IP6
   };

   enum BandwidthType
   {
      BANDWIDTH_TYPE_NONE,
      BANDWIDTH_TYPE_CT,
      BANDWIDTH_TYPE_AS,
      BANDWIDTH_TYPE_TIAS,
      BANDWIDTH_TYPE_RS,
      BANDWIDTH_TYPE_RR
   };

   enum ConferenceType
   {
      CONFERENCE_TYPE_NONE,
      CONFERENCE_TYPE_BROADCAST,
      CONFERENCE_TYPE_MODERATED,
      CONFERENCE_TYPE_TEST,
      CONFERENCE_TYPE_H332
   };

   enum GroupSemantics
   {
      GROUP_SEMANTICS_NONE,
      GROUP_SEMANTICS_LS,
      GROUP_SEMANTICS_FID,
      GROUP_SEMANTICS_SRF,
      GROUP_SEMANTICS_ANAT
   };

   struct SdpBandwidthEntry
   {
      BandwidthType type = BANDWIDTH_TYPE_NONE;
      std::uint32_t bandwidth = 0;
      bool operator==(const SdpBandwidthEntry&) const = default;
   };

   struct SdpRepeatEntry
   {
      std::uint32_t interval = 0;
      std::uint32_t duration = 0;
      std::list<std::uint32_t> offsets;
      bool operator==(const SdpRepeatEntry&) const = default;
   };

   struct SdpTimeEntry
   {
      std::uint64_t start = 0;
      std::uint64_t stop = 0;
      std::list<SdpRepeatEntry> repeats;
      bool operator==(const SdpTimeEntry&) const = default;
   };

   struct SdpZoneAdjustment
   {
      std::int32_t adjustmentTime = 0;
      std::int32_t offset = 0;
      bool operator==(const SdpZoneAdjustment&) const = default;
   };

   struct SdpGroupEntry
   {
      GroupSemantics semantics = GROUP_SEMANTICS_NONE;
      std::list<resip::Data> idTags;
      bool operator==(const SdpGroupEntry&) const = default;
   };

   struct SdpFoundationEntry
   {
      SdpCandidate::CandidateType type = SdpCandidate::CANDIDATE_TYPE_NONE;
      resip::Data baseAddr;
      resip::Data stunAddr;
      bool operator==(const SdpFoundationEntry&) const = default;
   };

   using MediaLineList = std::list<SdpMediaLine*>;
   using FoundationMap = std::map<resip::Data, SdpFoundationEntry, BytewiseLess>;

   Sdp();
   // Copies every field and gives the copy its own copies of the media lines.
   Sdp(const Sdp& other);
   // Deletes the media lines held so far, then copies as above.
   Sdp& operator=(const Sdp& other);
   // Deletes every media line.
   virtual ~Sdp();

   void setOriginatorInfo(const char* userName,
                          std::uint64_t sessionId,
                          std::uint64_t sessionVersion,
                          NetType netType,
                          AddressType addressType,
                          const char* unicastAddr);
   void addEmailAddress(const char* emailAddress);
   void addPhoneNumber(const char* phoneNumber);

   // Takes ownership. A null line is refused (false) and nothing changes.
   bool addMediaLine(SdpMediaLine* mediaLine);
   const MediaLineList& getMediaLines() const;
   // Deletes every media line.
   void clearMediaLines();

   // The id of the local foundation with this type, base and STUN address;
   // an unseen combination is added under the decimal text of (size + 1).
   resip::Data getLocalFoundationId(SdpCandidate::CandidateType type, const char* baseAddr, const char* stunAddr);
   const FoundationMap& getLocalFoundations() const;

   static const char* getNetTypeString(NetType type);
   static const char* getAddressTypeString(AddressType type);
   static const char* getBandwidthTypeString(BandwidthType type);
   static const char* getConferenceTypeString(ConferenceType type);
   static const char* getGroupSemanticsString(GroupSemantics semantics);
   // Case-insensitive whole-text parsers; any other text gives NONE.
   static AddressType getAddressTypeFromString(const char* type);
   static BandwidthType getBandwidthTypeFromString(const char* type);
   static ConferenceType getConferenceTypeFromString(const char* type);
   static GroupSemantics getGroupSemanticsFromString(const char* semantics);

   std::uint32_t sdpVersion = 1;
   resip::Data origUserName;
   std::uint64_t origSessionId = 0;
   std::uint64_t origSessionVersion = 0;
   NetType origNetType = NET_TYPE_NONE;
   AddressType origAddressType = ADDRESS_TYPE_NONE;
   resip::Data origUnicastAddr;
   resip::Data sessionName;
   resip::Data sessionInformation;
   resip::Data sessionUri;
   std::list<resip::Data> emailAddresses;
   std::list<resip::Data> phoneNumbers;
   std::list<SdpBandwidthEntry> bandwidths;
   std::list<SdpTimeEntry> times;
   std::list<SdpZoneAdjustment> timeZones;
   resip::Data category;
   resip::Data keywords;
   resip::Data toolNameAndVersion;
   ConferenceType conferenceType = CONFERENCE_TYPE_NONE;
   resip::Data charSet;
   bool icePassiveOnlyMode = false;
   std::list<SdpGroupEntry> groups;
   resip::Data sessionLanguage;
   resip::Data descriptionLanguage;
   double maximumPacketRate = 0.0;

private:
   void copyFrom(const Sdp& other);

   MediaLineList mediaLines;
   FoundationMap localFoundations;
};

} // namespace sdpcontainer
