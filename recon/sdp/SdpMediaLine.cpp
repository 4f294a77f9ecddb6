/*
 * Translates between the enumerations of a media description and their text, and fills its address
 * and candidate lists. Each enumeration has a text table indexed by its value: the get...String
 * methods read a table by value, and the get...FromString methods search one and cast the position
 * found back to the enumeration. Adding a candidate compares it with the RTP and RTCP connections
 * present at that moment and records a match both on the candidate and on the media line.
 * Connections added later are not compared with candidates already stored.
 */
#include "recon/sdp/SdpMediaLine.h"

#include "recon/sdp/SdpEnumText.h"
#include "recon/sdp/SdpText.h"

#include <iterator>

namespace sdpcontainer
{

namespace
{
// The order must follow MediaType, since the index serves as the enumeration value in both
// directions: AUDIO is 2 here and there.
const char* const kMediaTypeText[] = {"NONE", "UNKNOWN", "AUDIO", "VIDEO", "TEXT", "APPLICATION", "MESSAGE"};
// RTP/SAVP is entry 4 and UDP/TLS/RTP/SAVP entry 12, as in TransportProtocolType. An entry
// inserted here but not in the enumeration would shift all protocols behind it to the wrong value.
const char* const kTransportProtocolTypeText[] = {"NONE",
                                                  "UNKNOWN",
                                                  "UDP",
                                                  "RTP/AVP",
                                                  "RTP/SAVP",
                                                  "RTP/SAVPF",
                                                  "TCP",
                                                  "TCP/RTP/AVP",
                                                  "TCP/TLS",
                                                  "UDP/TLS",
                                                  "DCCP/TLS",
                                                  "DCCP/TLS/RTP/SAVP",
                                                  "UDP/TLS/RTP/SAVP",
                                                  "TCP/TLS/RTP/SAVP"};
const char* const kEncryptionMethodText[] = {"NONE", "CLEAR", "BASE64", "URI", "PROMPT"};
const char* const kDirectionText[] = {"NONE", "SENDRECV", "SENDONLY", "RECVONLY", "INACTIVE"};
const char* const kOrientationText[] = {"NONE", "PORTRAIT", "LANDSCAPE", "SEASCAPE"};
const char* const kTcpSetupText[] = {"NONE", "ACTIVE", "PASSIVE", "ACTPASS", "HOLDCONN"};
const char* const kTcpConnectionText[] = {"NONE", "NEW", "EXISTING"};
const char* const kCryptoSuiteText[] = {"NONE",
                                        "AES_CM_128_HMAC_SHA1_80",
                                        "AES_CM_128_HMAC_SHA1_32",
                                        "F8_128_HMAC_SHA1_80"};
const char* const kCryptoKeyMethodText[] = {"NONE", "INLINE"};
const char* const kSrtpFecOrderText[] = {"NONE", "FEC_SRTP", "SRTP_FEC"};
// The hyphen is part of the name: "SHA-256" is entry 3, while "SHA256" matches no entry and parses
// as NONE.
const char* const kFingerprintHashText[] = {"NONE", "SHA-1", "SHA-224", "SHA-256", "SHA-384", "SHA-512", "MD5", "MD2"};
const char* const kKeyManagementProtocolText[] = {"NONE", "MIKEY"};
const char* const kPreconditionTypeText[] = {"NONE", "QOS"};
// Position 0 is a real strength here, so a search from 1, as in the tables that begin with NONE,
// would lose MANDATORY.
const char* const kPreconditionStrengthText[] = {"MANDATORY", "OPTIONAL", "NONE", "FAILURE", "UNKNOWN"};
const char* const kPreconditionStatusText[] = {"NONE", "E2E", "LOCAL", "REMOTE"};
const char* const kPreconditionDirectionText[] = {"NONE", "SEND", "RECV", "SENDRECV"};

// True when some entry carries the candidate's address and port.
bool matchesAny(const std::list<SdpMediaLine::SdpConnectionAddress>& connections, const SdpCandidate& candidate)
{
   // Addresses are compared as stored, without any lookup, so a host name on one side and its
   // numeric address on the other do not match. An empty list gives false.
   for (const auto& connection : connections)
   {
      if (connection.port == candidate.port && connection.addr == candidate.addr)
      {
         return true;
      }
   }
   return false;
}
} // namespace

// The table has to be the array itself, because std::size does not accept a pointer. The bound
// then follows when an entry is added.
#define SDP_TEXT(table, value) enumtext::toText(table, std::size(table), value)
// The search begins at position first, and fallback is the value for text that is not found. The
// cast checks nothing, so the position must equal the enumeration value, which holds as long as
// table and enumeration keep the same order.
#define SDP_PARSE(Type, table, first, text, fallback) \
   static_cast<Type>(enumtext::fromText(table, std::size(table), first, text, fallback))

// Defined here, where SdpMediaLine is complete, because potentialMediaViews is a list of the class
// itself.
SdpMediaLine::SdpMediaLine() = default;
SdpMediaLine::SdpMediaLine(const SdpMediaLine&) = default;
SdpMediaLine& SdpMediaLine::operator=(const SdpMediaLine&) = default;
SdpMediaLine::~SdpMediaLine() = default;
// Compares member by member, so a new field takes part without a change here, provided its type
// has an operator==.
bool SdpMediaLine::operator==(const SdpMediaLine&) const = default;

void SdpMediaLine::addConnection(Sdp::NetType netType,
                                 Sdp::AddressType addrType,
                                 const char* addr,
                                 std::uint32_t port,
                                 std::uint32_t ttl)
{
   // Appends without looking for duplicates. A null addr is allowed and is stored as empty text.
   connections.push_back(SdpConnectionAddress{netType, addrType, copyText(addr), port, ttl});
}

void SdpMediaLine::addRtcpConnection(Sdp::NetType netType,
                                     Sdp::AddressType addrType,
                                     const char* addr,
                                     std::uint32_t port,
                                     std::uint32_t ttl)
{
   // Kept in a list of its own, because addCandidate reports RTP and RTCP matches through separate
   // flags.
   rtcpConnections.push_back(SdpConnectionAddress{netType, addrType, copyText(addr), port, ttl});
}

void SdpMediaLine::addCandidate(const SdpCandidate& candidate)
{
   // The work is done on a copy: the argument is const, and the mark has to be set before insert
   // because elements of a std::set cannot be modified in place.
   SdpCandidate added(candidate);
   // With an RTP connection on port 5004, a candidate with the same address and port 5004 matches;
   // one on port 5005 does not, but may still match in the RTCP list below.
   if (matchesAny(connections, added))
   {
      rtpCandidateMatched = true;
      added.inUse = true;
   }
   // Tested independently of the RTP list, so one candidate can set both flags when RTP and RTCP
   // share an address and port. Neither test clears inUse, so a mark the argument already carries
   // is kept.
   if (!rtcpConnections.empty() && matchesAny(rtcpConnections, added))
   {
      rtcpCandidateMatched = true;
      added.inUse = true;
   }
   candidates.insert(added);
}

void SdpMediaLine::addCandidate(const char* foundation,
                                std::uint32_t id,
                                SdpCandidate::TransportType transport,
                                std::uint64_t priority,
                                const char* addr,
                                std::uint32_t port,
                                SdpCandidate::CandidateType type,
                                const char* relatedAddr,
                                std::uint32_t relatedPort)
{
   // Goes through the other overload, so candidates given as single values get the same matching
   // as ready-made ones.
   addCandidate(SdpCandidate(foundation, id, transport, priority, addr, port, type, relatedAddr, relatedPort, false));
}

const char* SdpMediaLine::getMediaTypeString(MediaType type)
{
   // The table is in upper case, so MEDIA_TYPE_AUDIO gives "AUDIO" and not the lower-case name
   // that an SDP media line carries.
   return SDP_TEXT(kMediaTypeText, type);
}

const char* SdpMediaLine::getTransportProtocolTypeString(TransportProtocolType type)
{
   // The slashes come from the table: PROTOCOL_TYPE_UDP_TLS_RTP_SAVP (12) gives
   // "UDP/TLS/RTP/SAVP".
   return SDP_TEXT(kTransportProtocolTypeText, type);
}

const char* SdpMediaLine::getEncryptionMethodString(EncryptionMethod method)
{
   return SDP_TEXT(kEncryptionMethodText, method);
}

const char* SdpMediaLine::getDirectionString(Direction direction)
{
   return SDP_TEXT(kDirectionText, direction);
}

const char* SdpMediaLine::getOrientationString(Orientation orientation)
{
   return SDP_TEXT(kOrientationText, orientation);
}

const char* SdpMediaLine::getTcpSetupString(TcpSetup setup)
{
   return SDP_TEXT(kTcpSetupText, setup);
}

const char* SdpMediaLine::getTcpConnectionString(TcpConnection connection)
{
   return SDP_TEXT(kTcpConnectionText, connection);
}

const char* SdpMediaLine::getCryptoSuiteString(CryptoSuite suite)
{
   return SDP_TEXT(kCryptoSuiteText, suite);
}

const char* SdpMediaLine::getCryptoKeyMethodString(CryptoKeyMethod method)
{
   return SDP_TEXT(kCryptoKeyMethodText, method);
}

const char* SdpMediaLine::getSrtpFecOrderString(SrtpFecOrder order)
{
   return SDP_TEXT(kSrtpFecOrderText, order);
}

const char* SdpMediaLine::getFingerprintHashString(FingerprintHash hash)
{
   return SDP_TEXT(kFingerprintHashText, hash);
}

const char* SdpMediaLine::getKeyManagementProtocolString(KeyManagementProtocol protocol)
{
   return SDP_TEXT(kKeyManagementProtocolText, protocol);
}

const char* SdpMediaLine::getPreconditionTypeString(PreconditionType type)
{
   return SDP_TEXT(kPreconditionTypeText, type);
}

const char* SdpMediaLine::getPreconditionStrengthString(PreconditionStrength strength)
{
   return SDP_TEXT(kPreconditionStrengthText, strength);
}

const char* SdpMediaLine::getPreconditionStatusString(PreconditionStatus status)
{
   return SDP_TEXT(kPreconditionStatusText, status);
}

const char* SdpMediaLine::getPreconditionDirectionString(PreconditionDirection direction)
{
   return SDP_TEXT(kPreconditionDirectionText, direction);
}

SdpMediaLine::MediaType SdpMediaLine::getMediaTypeFromString(const char* type)
{
   // "none" and "unknown" are not media names, so matching starts at AUDIO.
   return SDP_PARSE(MediaType, kMediaTypeText, MEDIA_TYPE_AUDIO, type, MEDIA_TYPE_UNKNOWN);
}

SdpMediaLine::TransportProtocolType SdpMediaLine::getTransportProtocolTypeFromString(const char* type)
{
   // The search starts at UDP, so even the text "none" gives UNKNOWN. PROTOCOL_TYPE_NONE is left
   // to mean that no protocol has been set.
   return SDP_PARSE(TransportProtocolType, kTransportProtocolTypeText, PROTOCOL_TYPE_UDP, type, PROTOCOL_TYPE_UNKNOWN);
}

SdpMediaLine::Orientation SdpMediaLine::getOrientationFromString(const char* orientation)
{
   // Position 0 is skipped, yet "none" still ends as ORIENTATION_NONE through the fallback, so a
   // caller cannot tell it from unrecognised text.
   return SDP_PARSE(Orientation, kOrientationText, 1, orientation, ORIENTATION_NONE);
}

SdpMediaLine::TcpSetup SdpMediaLine::getTcpSetupFromString(const char* setup)
{
   return SDP_PARSE(TcpSetup, kTcpSetupText, 1, setup, TCP_SETUP_NONE);
}

SdpMediaLine::TcpConnection SdpMediaLine::getTcpConnectionFromString(const char* connection)
{
   return SDP_PARSE(TcpConnection, kTcpConnectionText, 1, connection, TCP_CONNECTION_NONE);
}

SdpMediaLine::CryptoSuite SdpMediaLine::getCryptoSuiteFromString(const char* suite)
{
   // parseCryptoLine rejects the whole line on NONE, so a suite can be used there once it is in
   // the table and the enumeration.
   return SDP_PARSE(CryptoSuite, kCryptoSuiteText, 1, suite, CRYPTO_SUITE_NONE);
}

SdpMediaLine::CryptoKeyMethod SdpMediaLine::getCryptoKeyMethodFromString(const char* method)
{
   // readKeyParam splits the info for INLINE alone. A method added to the table would still have
   // its info kept whole until that check changes too.
   return SDP_PARSE(CryptoKeyMethod, kCryptoKeyMethodText, 1, method, CRYPTO_KEY_METHOD_NONE);
}

SdpMediaLine::SrtpFecOrder SdpMediaLine::getSrtpFecOrderFromString(const char* order)
{
   // Unrecognised text gives NONE, which differs from a crypto line without FEC_ORDER: there the
   // attribute keeps its default, FEC_SRTP.
   return SDP_PARSE(SrtpFecOrder, kSrtpFecOrderText, 1, order, SRTP_FEC_ORDER_NONE);
}

SdpMediaLine::FingerprintHash SdpMediaLine::getFingerprintHashFromString(const char* hash)
{
   return SDP_PARSE(FingerprintHash, kFingerprintHashText, 1, hash, FINGERPRINT_HASH_NONE);
}

SdpMediaLine::KeyManagementProtocol SdpMediaLine::getKeyManagementProtocolFromString(const char* protocol)
{
   return SDP_PARSE(KeyManagementProtocol, kKeyManagementProtocolText, 1, protocol, KEY_MANAGEMENT_PROTOCOL_NONE);
}

SdpMediaLine::PreconditionType SdpMediaLine::getPreconditionTypeFromString(const char* type)
{
   return SDP_PARSE(PreconditionType, kPreconditionTypeText, 1, type, PRECONDITION_TYPE_NONE);
}

SdpMediaLine::PreconditionStrength SdpMediaLine::getPreconditionStrengthFromString(const char* strength)
{
   // Every text of this table is accepted, "none" included.
   return SDP_PARSE(PreconditionStrength, kPreconditionStrengthText, 0, strength, PRECONDITION_STRENGTH_NONE);
}

SdpMediaLine::PreconditionStatus SdpMediaLine::getPreconditionStatusFromString(const char* status)
{
   return SDP_PARSE(PreconditionStatus, kPreconditionStatusText, 1, status, PRECONDITION_STATUS_NONE);
}

SdpMediaLine::PreconditionDirection SdpMediaLine::getPreconditionDirectionFromString(const char* direction)
{
   // Matching the whole text matters here because SEND is the beginning of SENDRECV: "send" gives
   // 1 and "sendrecv" gives 3.
   return SDP_PARSE(PreconditionDirection, kPreconditionDirectionText, 1, direction, PRECONDITION_DIRECTION_NONE);
}

#undef SDP_TEXT
#undef SDP_PARSE

} // namespace sdpcontainer
