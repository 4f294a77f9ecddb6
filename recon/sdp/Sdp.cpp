/*
 * Holds a session description as plain fields plus a list of heap-allocated media lines that it
 * owns, and converts its enums to and from text. The copy constructor and assignment share one
 * helper that duplicates each media line, so two descriptions do not delete the same object. Local
 * ICE foundations receive an id when first asked for and keep it until an assignment replaces the
 * map.
 */
#include "recon/sdp/Sdp.h"

#include "recon/sdp/SdpEnumText.h"
#include "recon/sdp/SdpMediaLine.h"

#include <iterator>

namespace sdpcontainer
{

namespace
{
// Each table is indexed by the value of its enum, so the rows must keep the enum's order:
// BANDWIDTH_TYPE_TIAS is 3 and kBandwidthTypeText[3] is "TIAS".
const char* const kNetTypeText[] = {"NONE", "IN"};
const char* const kAddressTypeText[] = {"NONE", "IP4", "IP6"};
const char* const kBandwidthTypeText[] = {"NONE", "CT", "AS", "TIAS", "RS", "RR"};
const char* const kConferenceTypeText[] = {"NONE", "BROADCAST", "MODERATED", "TEST", "H332"};
const char* const kGroupSemanticsText[] = {"NONE", "LS", "FID", "SRF", "ANAT"};
} // namespace

Sdp::Sdp() = default;

Sdp::Sdp(const Sdp& other)
{
   copyFrom(other);
}

Sdp& Sdp::operator=(const Sdp& other)
{
   // Without this check a self-assignment would delete the very lines it is about to copy.
   if (this != &other)
   {
      // copyFrom appends to the list, so the old lines must go first: 2 held lines and 3 copied
      // ones must end as 3, not 5.
      clearMediaLines();
      copyFrom(other);
   }
   return *this;
}

Sdp::~Sdp()
{
   clearMediaLines();
}

// Expects an empty media line list. Fields are copied by hand, so a new member must be added here
// too or copies will silently lose it.
void Sdp::copyFrom(const Sdp& other)
{
   sdpVersion = other.sdpVersion;
   origUserName = other.origUserName;
   origSessionId = other.origSessionId;
   origSessionVersion = other.origSessionVersion;
   origNetType = other.origNetType;
   origAddressType = other.origAddressType;
   origUnicastAddr = other.origUnicastAddr;
   sessionName = other.sessionName;
   sessionInformation = other.sessionInformation;
   sessionUri = other.sessionUri;
   emailAddresses = other.emailAddresses;
   phoneNumbers = other.phoneNumbers;
   bandwidths = other.bandwidths;
   times = other.times;
   timeZones = other.timeZones;
   category = other.category;
   keywords = other.keywords;
   toolNameAndVersion = other.toolNameAndVersion;
   conferenceType = other.conferenceType;
   charSet = other.charSet;
   icePassiveOnlyMode = other.icePassiveOnlyMode;
   groups = other.groups;
   sessionLanguage = other.sessionLanguage;
   descriptionLanguage = other.descriptionLanguage;
   maximumPacketRate = other.maximumPacketRate;
   for (const SdpMediaLine* line : other.mediaLines)
   {
      // Copying only the pointer would make both destructors delete the same line.
      mediaLines.push_back(new SdpMediaLine(*line));
   }
   // With the ids carried over, a copy that holds "1" and "2" gives its next new foundation "3".
   localFoundations = other.localFoundations;
}

void Sdp::setOriginatorInfo(const char* userName,
                            std::uint64_t sessionId,
                            std::uint64_t sessionVersion,
                            NetType netType,
                            AddressType addressType,
                            const char* unicastAddr)
{
   origUserName = copyText(userName);
   origSessionId = sessionId;
   origSessionVersion = sessionVersion;
   origNetType = netType;
   origAddressType = addressType;
   origUnicastAddr = copyText(unicastAddr);
}

void Sdp::addEmailAddress(const char* emailAddress)
{
   emailAddresses.push_back(copyText(emailAddress));
}

void Sdp::addPhoneNumber(const char* phoneNumber)
{
   phoneNumbers.push_back(copyText(phoneNumber));
}

bool Sdp::addMediaLine(SdpMediaLine* mediaLine)
{
   if (mediaLine == nullptr)
   {
      return false;
   }
   // From here on clearMediaLines deletes the line, so the caller must neither delete it nor add
   // it a second time.
   mediaLines.push_back(mediaLine);
   return true;
}

const Sdp::MediaLineList& Sdp::getMediaLines() const
{
   return mediaLines;
}

void Sdp::clearMediaLines()
{
   for (SdpMediaLine* line : mediaLines)
   {
      // Needs the full SdpMediaLine type, which the header only forward-declares. Pointers taken
      // earlier from getMediaLines dangle afterwards.
      delete line;
   }
   mediaLines.clear();
}

resip::Data Sdp::getLocalFoundationId(SdpCandidate::CandidateType type, const char* baseAddr, const char* stunAddr)
{
   const SdpFoundationEntry wanted{type, copyText(baseAddr), copyText(stunAddr)};
   // The map is keyed by id, so finding a combination means scanning the values. All three fields
   // must match: the same base address with another STUN address gets its own id. The first
   // combination gets "1", a repeat of it "1" again, and a different one "2".
   for (const auto& [id, entry] : localFoundations)
   {
      if (entry == wanted)
      {
         return id;
      }
   }
   // Ids are never removed, so size + 1 is always a fresh key.
   resip::Data id = resip::Data::from(static_cast<unsigned long>(localFoundations.size() + 1));
   localFoundations.emplace(id, wanted);
   return id;
}

const Sdp::FoundationMap& Sdp::getLocalFoundations() const
{
   return localFoundations;
}

const char* Sdp::getNetTypeString(NetType type)
{
   // std::size takes the bound from the table itself, so it stays right when a row is added.
   return enumtext::toText(kNetTypeText, std::size(kNetTypeText), type);
}

const char* Sdp::getAddressTypeString(AddressType type)
{
   return enumtext::toText(kAddressTypeText, std::size(kAddressTypeText), type);
}

const char* Sdp::getBandwidthTypeString(BandwidthType type)
{
   return enumtext::toText(kBandwidthTypeText, std::size(kBandwidthTypeText), type);
}

const char* Sdp::getConferenceTypeString(ConferenceType type)
{
   return enumtext::toText(kConferenceTypeText, std::size(kConferenceTypeText), type);
}

const char* Sdp::getGroupSemanticsString(GroupSemantics semantics)
{
   return enumtext::toText(kGroupSemanticsText, std::size(kGroupSemanticsText), semantics);
}

Sdp::AddressType Sdp::getAddressTypeFromString(const char* type)
{
   // The matching row's index is cast straight back to the enum: "ip6" matches row 2, which is
   // ADDRESS_TYPE_IP6.
   return static_cast<AddressType>(
      enumtext::fromText(kAddressTypeText, std::size(kAddressTypeText), 1, type, ADDRESS_TYPE_NONE));
}

Sdp::BandwidthType Sdp::getBandwidthTypeFromString(const char* type)
{
   return static_cast<BandwidthType>(
      enumtext::fromText(kBandwidthTypeText, std::size(kBandwidthTypeText), 1, type, BANDWIDTH_TYPE_NONE));
}

Sdp::ConferenceType Sdp::getConferenceTypeFromString(const char* type)
{
   return static_cast<ConferenceType>(
      enumtext::fromText(kConferenceTypeText, std::size(kConferenceTypeText), 1, type, CONFERENCE_TYPE_NONE));
}

Sdp::GroupSemantics Sdp::getGroupSemanticsFromString(const char* semantics)
{
   return static_cast<GroupSemantics>(
      enumtext::fromText(kGroupSemanticsText, std::size(kGroupSemanticsText), 1, semantics, GROUP_SEMANTICS_NONE));
}

} // namespace sdpcontainer
