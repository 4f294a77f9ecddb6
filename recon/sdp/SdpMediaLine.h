/*
 * Keeps a media line as public fields that callers read and write directly; methods exist where a
 * change has a rule attached or where text meets enumeration values. The crypto reader obtains
 * suites, key methods and FEC order from the static parsers here and stores them in an
 * SdpCryptoAttribute. Addresses and candidates have add methods, and addCandidate links the two by
 * updating the matched flags beside the candidate set. Because the fields are open, changing a
 * list directly bypasses that link and leaves the flags as they were.
 */
#pragma once
// One media description of an SDP session with everything that belongs to
// it: codecs, addresses, security, preconditions, ICE candidates and the
// alternative views that capability negotiation describes. Copies are deep.
//
// Threads: plain data without locks; an instance belongs to the thread that
// builds and reads the SDP model holding it.

#include "recon/sdp/Sdp.h"
#include "recon/sdp/SdpCandidate.h"
#include "recon/sdp/SdpCandidatePair.h"
#include "recon/sdp/SdpCodec.h"
#include "sipstack/rutil/Data.h"

#include <cstdint>
#include <list>
#include <set>

namespace sdpcontainer
{

class SdpMediaLine
{
public:
   // A value is also the position of its text in kMediaTypeText, so a new media type needs its
   // entry at the same place in both. NONE is the initial state of the field; UNKNOWN is the
   // result of parsing a name that is not in the table.
   enum MediaType
   {
      MEDIA_TYPE_NONE,
      MEDIA_TYPE_UNKNOWN,
      MEDIA_TYPE_AUDIO,
      MEDIA_TYPE_VIDEO,
      MEDIA_TYPE_TEXT,
      MEDIA_TYPE_APPLICATION,
      MEDIA_TYPE_MESSAGE
   };

   // Parsing starts at PROTOCOL_TYPE_UDP (2), so the two values before it cannot be reached as
   // protocol names; a new protocol belongs behind them, at the same place as its text.
   enum TransportProtocolType
   {
      PROTOCOL_TYPE_NONE,
      PROTOCOL_TYPE_UNKNOWN,
      PROTOCOL_TYPE_UDP,
      PROTOCOL_TYPE_RTP_AVP,
      PROTOCOL_TYPE_RTP_SAVP,
      PROTOCOL_TYPE_RTP_SAVPF,
      PROTOCOL_TYPE_TCP,
      PROTOCOL_TYPE_TCP_RTP_AVP,
      PROTOCOL_TYPE_TCP_TLS,
      PROTOCOL_TYPE_UDP_TLS,
      PROTOCOL_TYPE_DCCP_TLS,
      PROTOCOL_TYPE_DCCP_TLS_RTP_SAVP,
      PROTOCOL_TYPE_UDP_TLS_RTP_SAVP,
      PROTOCOL_TYPE_TCP_TLS_RTP_SAVP
   };

   enum EncryptionMethod
   {
      ENCRYPTION_METHOD_NONE,
      ENCRYPTION_METHOD_CLEAR,
      ENCRYPTION_METHOD_BASE64,
      ENCRYPTION_METHOD_URI,
      ENCRYPTION_METHOD_PROMPT
   };

   enum Direction
   {
      DIRECTION_NONE,
      DIRECTION_SENDRECV,
      DIRECTION_SENDONLY,
      DIRECTION_RECVONLY,
      DIRECTION_INACTIVE
   };

   enum Orientation
   {
      ORIENTATION_NONE,
      ORIENTATION_PORTRAIT,
      ORIENTATION_LANDSCAPE,
      ORIENTATION_SEASCAPE
   };

   enum TcpSetup
   {
      TCP_SETUP_NONE,
      TCP_SETUP_ACTIVE,
      TCP_SETUP_PASSIVE,
      TCP_SETUP_ACTPASS,
      TCP_SETUP_HOLDCONN
   };

   enum TcpConnection
   {
      TCP_CONNECTION_NONE,
      TCP_CONNECTION_NEW,
      TCP_CONNECTION_EXISTING
   };

   enum CryptoSuite
   {
      CRYPTO_SUITE_NONE,
      CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_80,
      CRYPTO_SUITE_AES_CM_128_HMAC_SHA1_32,
      CRYPTO_SUITE_F8_128_HMAC_SHA1_80
   };

   enum CryptoKeyMethod
   {
      CRYPTO_KEY_METHOD_NONE,
      CRYPTO_KEY_METHOD_INLINE
   };

   // NONE is the result for unrecognised text, not the default of an attribute, which is FEC_SRTP.
   enum SrtpFecOrder
   {
      SRTP_FEC_ORDER_NONE,
      SRTP_FEC_ORDER_FEC_SRTP,
      SRTP_FEC_ORDER_SRTP_FEC
   };

   // The order is that of the text table and not a ranking: SHA_512 is 5 and MD5 is 6, so
   // comparing values does not tell which hash is stronger.
   enum FingerprintHash
   {
      FINGERPRINT_HASH_NONE,
      FINGERPRINT_HASH_SHA_1,
      FINGERPRINT_HASH_SHA_224,
      FINGERPRINT_HASH_SHA_256,
      FINGERPRINT_HASH_SHA_384,
      FINGERPRINT_HASH_SHA_512,
      FINGERPRINT_HASH_MD5,
      FINGERPRINT_HASH_MD2
   };

   enum KeyManagementProtocol
   {
      KEY_MANAGEMENT_PROTOCOL_NONE,
      KEY_MANAGEMENT_PROTOCOL_MIKEY
   };

   enum PreconditionType
   {
      PRECONDITION_TYPE_NONE,
      PRECONDITION_TYPE_QOS
   };

   // The one enumeration whose zero is not NONE: unknown text gives NONE (2).
   enum PreconditionStrength
   {
      // As this is value 0, a value-initialised PreconditionStrength means mandatory. A field of
      // this type therefore needs NONE written out, as in SdpDesiredPrecondition.
      PRECONDITION_STRENGTH_MANDATORY,
      PRECONDITION_STRENGTH_OPTIONAL,
      PRECONDITION_STRENGTH_NONE,
      PRECONDITION_STRENGTH_FAILURE,
      PRECONDITION_STRENGTH_UNKNOWN
   };

   enum PreconditionStatus
   {
      PRECONDITION_STATUS_NONE,
      PRECONDITION_STATUS_E2E,
      PRECONDITION_STATUS_LOCAL,
      PRECONDITION_STATUS_REMOTE
   };

   enum PreconditionDirection
   {
      PRECONDITION_DIRECTION_NONE,
      PRECONDITION_DIRECTION_SEND,
      PRECONDITION_DIRECTION_RECV,
      PRECONDITION_DIRECTION_SENDRECV
   };

   // addConnection and addRtcpConnection fill this with braces in field order. port and ttl have
   // the same type, so swapping them here would still compile and exchange their values unnoticed.
   struct SdpConnectionAddress
   {
      Sdp::NetType netType = Sdp::NET_TYPE_NONE;
      Sdp::AddressType addrType = Sdp::ADDRESS_TYPE_NONE;
      resip::Data addr;
      std::uint32_t port = 0;
      std::uint32_t ttl = 0;
      bool operator==(const SdpConnectionAddress&) const = default;
   };

   // Filled in field order by parseCryptoLine, where the three numbers share one type and depend
   // on that order. A number stays 0 when the key text has no such part.
   struct SdpCryptoKey
   {
      CryptoKeyMethod method = CRYPTO_KEY_METHOD_NONE;
      resip::Data key;
      // Holds the worked-out number: "2^20" in the text arrives as 1048576, and a power beyond 32
      // bits as 4294967295.
      std::uint32_t srtpLifetime = 0;
      std::uint32_t srtpMkiValue = 0;
      std::uint32_t srtpMkiLength = 0;
      bool operator==(const SdpCryptoKey&) const = default;
   };

   // The defaults describe a line without session parameters: encryption and authentication on,
   // FEC_SRTP order. Text can switch the three flags off but not on again, so an attribute that is
   // used twice has to be reset first, as parseCryptoLine does.
   struct SdpCryptoAttribute
   {
      std::uint32_t tag = 0;
      CryptoSuite suite = CRYPTO_SUITE_NONE;
      std::list<SdpCryptoKey> keyParams;
      // The number as written after KDR=; no power is worked out, unlike for a key lifetime.
      std::uint32_t kdr = 0;
      bool encryptSrtp = true;
      bool encryptSrtcp = true;
      bool authSrtp = true;
      SrtpFecOrder fecOrder = SRTP_FEC_ORDER_FEC_SRTP;
      // This and the four key fields below come from FEC_KEY, read by the same routine as
      // keyParams. The method stays NONE when the line has no such parameter or names an unknown
      // method.
      CryptoKeyMethod fecKeyMethod = CRYPTO_KEY_METHOD_NONE;
      resip::Data fecKey;
      std::uint32_t fecLifetime = 0;
      std::uint32_t fecMkiValue = 0;
      std::uint32_t fecMkiLength = 0;
      std::uint32_t wsh = 0;
      // Parameters the reader does not recognise, kept as whole text in their original order, so
      // that they are not lost.
      std::list<resip::Data> sessParams;
      bool operator==(const SdpCryptoAttribute&) const = default;
   };

   struct SdpPreconditionEntry
   {
      PreconditionType type = PRECONDITION_TYPE_NONE;
      PreconditionStatus status = PRECONDITION_STATUS_NONE;
      PreconditionDirection direction = PRECONDITION_DIRECTION_NONE;
      bool operator==(const SdpPreconditionEntry&) const = default;
   };

   // An SdpPreconditionEntry plus a strength, which applies to what is wanted and has no place in
   // the current or confirmed status.
   struct SdpDesiredPrecondition
   {
      PreconditionType type = PRECONDITION_TYPE_NONE;
      PreconditionStatus status = PRECONDITION_STATUS_NONE;
      PreconditionDirection direction = PRECONDITION_DIRECTION_NONE;
      PreconditionStrength strength = PRECONDITION_STRENGTH_NONE;
      bool operator==(const SdpDesiredPrecondition&) const = default;
   };

   struct SdpRemoteCandidateEntry
   {
      std::uint32_t componentId = 0;
      resip::Data addr;
      std::uint32_t port = 0;
      bool operator==(const SdpRemoteCandidateEntry&) const = default;
   };

   using CandidateSet = std::set<SdpCandidate>;
   using CandidatePairSet = std::set<SdpCandidatePair>;

   SdpMediaLine();
   // Declaring the copy operations and the destructor leaves the class without move operations, so
   // moving a media line makes a full copy, nested views included.
   SdpMediaLine(const SdpMediaLine&);
   SdpMediaLine& operator=(const SdpMediaLine&);
   // Allows a derived object to be deleted through an SdpMediaLine pointer. Lists of SdpMediaLine
   // hold values, though, so a derived object put into one is cut down to this class.
   virtual ~SdpMediaLine();

   // The matched flags count as well, so two lines with the same connections and candidates can
   // differ when one received its candidates before its connections.
   bool operator==(const SdpMediaLine&) const;

   void addConnection(Sdp::NetType netType,
                      Sdp::AddressType addrType,
                      const char* addr,
                      std::uint32_t port,
                      std::uint32_t ttl);
   void addRtcpConnection(Sdp::NetType netType,
                          Sdp::AddressType addrType,
                          const char* addr,
                          std::uint32_t port,
                          std::uint32_t ttl);

   // Marks the candidate in use when its address and port match an RTP or
   // RTCP connection (so connections go in first), then inserts it; an
   // equivalent candidate already in the set stays and the new one is dropped.
   void addCandidate(const SdpCandidate& candidate);
   // The related address and port may be left out for a candidate that has none; the null pointer
   // then goes on to the SdpCandidate constructor.
   void addCandidate(const char* foundation,
                     std::uint32_t id,
                     SdpCandidate::TransportType transport,
                     std::uint64_t priority,
                     const char* addr,
                     std::uint32_t port,
                     SdpCandidate::CandidateType type,
                     const char* relatedAddr = nullptr,
                     std::uint32_t relatedPort = 0);

   // Upper-case table text of a value ("" outside the table).
   static const char* getMediaTypeString(MediaType type);
   static const char* getTransportProtocolTypeString(TransportProtocolType type);
   static const char* getEncryptionMethodString(EncryptionMethod method);
   static const char* getDirectionString(Direction direction);
   static const char* getOrientationString(Orientation orientation);
   static const char* getTcpSetupString(TcpSetup setup);
   static const char* getTcpConnectionString(TcpConnection connection);
   static const char* getCryptoSuiteString(CryptoSuite suite);
   static const char* getCryptoKeyMethodString(CryptoKeyMethod method);
   static const char* getSrtpFecOrderString(SrtpFecOrder order);
   static const char* getFingerprintHashString(FingerprintHash hash);
   static const char* getKeyManagementProtocolString(KeyManagementProtocol protocol);
   static const char* getPreconditionTypeString(PreconditionType type);
   static const char* getPreconditionStrengthString(PreconditionStrength strength);
   static const char* getPreconditionStatusString(PreconditionStatus status);
   static const char* getPreconditionDirectionString(PreconditionDirection direction);

   // Case-insensitive whole-text parsers. Media type and protocol give
   // UNKNOWN for other text, precondition strength gives NONE (2), the rest
   // give NONE (0).
   static MediaType getMediaTypeFromString(const char* type);
   // For example "rtp/savp" gives PROTOCOL_TYPE_RTP_SAVP (4), while "rtp" alone gives UNKNOWN,
   // since part of an entry is not a match.
   static TransportProtocolType getTransportProtocolTypeFromString(const char* type);
   static Orientation getOrientationFromString(const char* orientation);
   static TcpSetup getTcpSetupFromString(const char* setup);
   static TcpConnection getTcpConnectionFromString(const char* connection);
   static CryptoSuite getCryptoSuiteFromString(const char* suite);
   static CryptoKeyMethod getCryptoKeyMethodFromString(const char* method);
   static SrtpFecOrder getSrtpFecOrderFromString(const char* order);
   static FingerprintHash getFingerprintHashFromString(const char* hash);
   static KeyManagementProtocol getKeyManagementProtocolFromString(const char* protocol);
   static PreconditionType getPreconditionTypeFromString(const char* type);
   static PreconditionStrength getPreconditionStrengthFromString(const char* strength);
   static PreconditionStatus getPreconditionStatusFromString(const char* status);
   static PreconditionDirection getPreconditionDirectionFromString(const char* direction);

   MediaType mediaType = MEDIA_TYPE_NONE;
   // No method of this class derives this from mediaType or the other way round, so the two are
   // set separately and both count in a comparison.
   resip::Data mediaTypeText;
   TransportProtocolType transportProtocol = PROTOCOL_TYPE_NONE;
   resip::Data transportProtocolText;
   std::list<SdpCodec> codecs;
   resip::Data title;
   std::list<SdpConnectionAddress> connections;
   // May stay empty; addCandidate then leaves rtcpCandidateMatched unchanged.
   std::list<SdpConnectionAddress> rtcpConnections;
   std::list<Sdp::SdpBandwidthEntry> bandwidths;
   EncryptionMethod encryptionKeyMethod = ENCRYPTION_METHOD_NONE;
   resip::Data encryptionKeyData;
   Direction direction = DIRECTION_NONE;
   std::uint32_t packetTime = 0;    // ms
   std::uint32_t maxPacketTime = 0; // ms
   Orientation orientation = ORIENTATION_NONE;
   resip::Data descriptionLanguage;
   resip::Data language;
   std::uint32_t frameRate = 0;
   std::uint32_t quality = 0;
   TcpSetup tcpSetupAttrib = TCP_SETUP_NONE;
   TcpConnection tcpConnectionAttrib = TCP_CONNECTION_NONE;
   std::list<SdpCryptoAttribute> cryptos;
   FingerprintHash fingerPrintType = FINGERPRINT_HASH_NONE;
   resip::Data fingerPrint;
   KeyManagementProtocol keyManagementType = KEY_MANAGEMENT_PROTOCOL_NONE;
   resip::Data keyManagementText;
   std::list<SdpPreconditionEntry> preConditionCurrentStatus;
   std::list<SdpPreconditionEntry> preConditionConfirmStatus;
   std::list<SdpDesiredPrecondition> preConditionDesiredStatus;
   // Compared exactly by operator==, so two rates that differ through rounding make the lines
   // unequal.
   double maximumPacketRate = 0.0;
   resip::Data label;
   resip::Data identificationTag;
   resip::Data iceUserFrag;
   resip::Data icePassword;
   std::list<SdpRemoteCandidateEntry> remoteCandidates;
   // Ordered and kept unique by the comparison of SdpCandidate, not by order of arrival.
   CandidateSet candidates;
   // Turns true with the first candidate that matches an RTP connection, and no method here sets
   // it back. Code that empties the candidates to reuse the line has to reset both flags itself.
   bool rtpCandidateMatched = false;
   bool rtcpCandidateMatched = false;
   CandidatePairSet candidatePairs;
   // A media line can contain further media lines, which std::list permits while the class is
   // still incomplete; a plain member of its own type would not compile. Copies and comparisons
   // descend through all levels.
   std::list<SdpMediaLine> potentialMediaViews;
   resip::Data potentialMediaViewString;
};

} // namespace sdpcontainer
