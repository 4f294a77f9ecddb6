#pragma once
// The reader that turns the SIP stack's SDP body into the system's SDP
// model, including the alternative views that capability negotiation
// (RFC 5939 tcap, acap and pcfg) describes for a media line.
//
// Malformed attribute values that the reader has to take apart (a number
// missing where one is read, a session parameter such as KDR without its
// value) end the whole conversion with the parse buffer's exception; no
// partly built model is handed out. Unknown enumeration texts never fail:
// the records that need a known value are skipped.
//
// Threads: stateless; runs on the caller's thread (the DUM thread) and keeps
// nothing between calls.

#include "recon/sdp/Sdp.h"
#include "recon/sdp/SdpMediaLine.h"
#include "sipstack/stack/SdpContents.h"

#include <cstdint>
#include <list>
#include <map>

namespace sdpcontainer
{

class SdpHelperResip
{
public:
   // A transport capability of a "tcap" attribute.
   struct TransportCapability
   {
      std::uint32_t id = 0;
      SdpMediaLine::TransportProtocolType type = SdpMediaLine::PROTOCOL_TYPE_NONE;
   };

   // One attribute of an "acap" attribute.
   struct AttributeCapability
   {
      resip::Data name;
      resip::Data value;
   };
   using AttributeCapabilityMap = std::map<std::uint32_t, AttributeCapability>;

   struct AttributeReference
   {
      std::uint32_t id = 0;
      bool optional = false;
   };

   // One potential configuration of a "pcfg" attribute: a transport (0 for
   // none) with one attribute list.
   struct PotentialConfiguration
   {
      std::uint32_t id = 0;
      bool deleteMediaAttributes = false;
      bool deleteSessionAttributes = false;
      std::uint32_t transportId = 0;
      std::list<AttributeReference> attributes;
   };

   // A new model of the body (parsed on demand); the caller owns it.
   static Sdp* createSdpFromSdpContents(const resip::SdpContents& sdp);

   // A new media line of one medium of that session; the caller owns it.
   static SdpMediaLine* parseSdpMediaLine(const resip::SdpContents::Session::Medium& medium,
                                          const resip::SdpContents::Session& session,
                                          bool rtcpEnabled);

   // IP4 gives IP4, anything else IP6.
   static Sdp::AddressType convertAddressType(resip::SdpContents::AddrType type);
   // prompt, clear, base64 and uri map to themselves, anything else to NONE.
   static SdpMediaLine::EncryptionMethod
   convertEncryptionMethod(resip::SdpContents::Session::Encryption::KeyType method);

   // RFC 4568 crypto value; false when its suite is unknown.
   static bool parseCryptoLine(const resip::Data& value, SdpMediaLine::SdpCryptoAttribute& crypto);

   // Appends the capabilities of one "tcap" value.
   static void parseTransportCapabilities(const resip::Data& value, std::list<TransportCapability>& out);
   // Enters one "acap" value in the map (a later one with the same id wins).
   static void parseAttributeCapability(const resip::Data& value, AttributeCapabilityMap& out);
   // Appends the configurations of one "pcfg" value.
   static void parsePotentialConfiguration(const resip::Data& value, std::list<PotentialConfiguration>& out);

private:
   static void addPotentialMediaViews(SdpMediaLine& line,
                                      const resip::SdpContents::Session::Medium& medium,
                                      const resip::SdpContents::Session& session,
                                      bool rtcpEnabled);
};

} // namespace sdpcontainer
