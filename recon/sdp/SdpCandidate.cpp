/*
 * Builds ICE candidates, orders and compares them, and converts their transport and type to and
 * from text. The ordering serves sorted containers and looks only at the fields that identify a
 * candidate, while equality looks at every field. The two can therefore disagree, and code must
 * pick the one it means.
 */
#include "recon/sdp/SdpCandidate.h"

#include "recon/sdp/SdpEnumText.h"
#include "recon/sdp/SdpText.h"

#include <iterator>

namespace sdpcontainer
{

namespace
{
// Rows follow the enum order, since the enum value is the index: TRANSPORT_TYPE_TCP_PASS is 4, the
// row "TCP-PASS".
const char* const kTransportTypeText[] = {"NONE", "UDP", "TCP-SO", "TCP-ACT", "TCP-PASS", "TLS-SO", "TLS-ACT", "TLS-PASS"};
const char* const kCandidateTypeText[] = {"NONE", "HOST", "SRFLX", "PRFLX", "RELAY"};
} // namespace

// Parameters share the members' names; inside each initializer's parentheses the name means the
// parameter. Extensions start empty and are added afterwards.
SdpCandidate::SdpCandidate(const char* foundation,
                           std::uint32_t id,
                           TransportType transport,
                           std::uint64_t priority,
                           const char* addr,
                           std::uint32_t port,
                           CandidateType type,
                           const char* relatedAddr,
                           std::uint32_t relatedPort,
                           bool inUse)
   : foundation(copyText(foundation)),
     id(id),
     transport(transport),
     priority(priority),
     addr(copyText(addr)),
     port(port),
     type(type),
     relatedAddr(copyText(relatedAddr)),
     relatedPort(relatedPort),
     inUse(inUse)
{
}

SdpCandidate::~SdpCandidate() = default;

void SdpCandidate::addExtensionAttribute(const char* name, const char* value)
{
   // Appends without looking for the name, so repeated names are kept in call order.
   extensions.push_back(ExtensionAttribute{copyText(name), copyText(value)});
}

bool SdpCandidate::operator<(const SdpCandidate& other) const
{
   if (priority != other.priority)
   {
      // Reversed on purpose: a candidate with priority 200 sorts before one with 100.
      return priority > other.priority;
   }
   // A single three-way comparison settles both less and greater; only 0 moves on to the next
   // field.
   if (const int c = compareBytes(foundation, other.foundation); c != 0)
   {
      return c < 0;
   }
   if (id != other.id)
   {
      return id < other.id;
   }
   if (transport != other.transport)
   {
      return transport < other.transport;
   }
   if (const int c = compareBytes(addr, other.addr); c != 0)
   {
      return c < 0;
   }
   if (port != other.port)
   {
      return port < other.port;
   }
   if (type != other.type)
   {
      return type < other.type;
   }
   if (const int c = compareBytes(relatedAddr, other.relatedAddr); c != 0)
   {
      return c < 0;
   }
   // Candidates that tie here as well are equivalent, so a std::set keeps just one of them even if
   // their extensions or in-use flags differ.
   return relatedPort < other.relatedPort;
}

bool SdpCandidate::operator==(const SdpCandidate& other) const
{
   // List equality depends on order, so the same extensions added in another order make two
   // candidates unequal.
   return foundation == other.foundation && id == other.id && transport == other.transport &&
          priority == other.priority && addr == other.addr && port == other.port && type == other.type &&
          relatedAddr == other.relatedAddr && relatedPort == other.relatedPort && extensions == other.extensions &&
          inUse == other.inUse;
}

const char* SdpCandidate::getTransportTypeString(TransportType type)
{
   return enumtext::toText(kTransportTypeText, std::size(kTransportTypeText), type);
}

const char* SdpCandidate::getCandidateTypeString(CandidateType type)
{
   return enumtext::toText(kCandidateTypeText, std::size(kCandidateTypeText), type);
}

SdpCandidate::TransportType SdpCandidate::getTransportTypeFromString(const char* type)
{
   // The matched index becomes the enum value, so "udp" gives 1, TRANSPORT_TYPE_UDP.
   return static_cast<TransportType>(
      enumtext::fromText(kTransportTypeText, std::size(kTransportTypeText), 1, type, TRANSPORT_TYPE_NONE));
}

SdpCandidate::CandidateType SdpCandidate::getCandidateTypeFromString(const char* type)
{
   return static_cast<CandidateType>(
      enumtext::fromText(kCandidateTypeText, std::size(kCandidateTypeText), 1, type, CANDIDATE_TYPE_NONE));
}

} // namespace sdpcontainer
