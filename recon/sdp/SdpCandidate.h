#pragma once
// One ICE candidate of a media line.
//
// Threads: plain data without locks; an instance belongs to the thread that
// builds and reads the SDP model holding it.

#include "sipstack/rutil/Data.h"

#include <cstdint>
#include <list>

namespace sdpcontainer
{

class SdpCandidate
{
public:
   enum TransportType
   {
      TRANSPORT_TYPE_NONE,
      TRANSPORT_TYPE_UDP,
      TRANSPORT_TYPE_TCP_SO,
      TRANSPORT_TYPE_TCP_ACT,
      TRANSPORT_TYPE_TCP_PASS,
      TRANSPORT_TYPE_TLS_SO,
      TRANSPORT_TYPE_TLS_ACT,
      TRANSPORT_TYPE_TLS_PASS
   };

   enum CandidateType
   {
      CANDIDATE_TYPE_NONE,
      CANDIDATE_TYPE_HOST,
      CANDIDATE_TYPE_SRFLX,
      CANDIDATE_TYPE_PRFLX,
      CANDIDATE_TYPE_RELAY
   };

   struct ExtensionAttribute
   {
      resip::Data name;
      resip::Data value;
      bool operator==(const ExtensionAttribute&) const = default;
   };

   SdpCandidate() = default;
   SdpCandidate(const char* foundation,
                std::uint32_t id,
                TransportType transport,
                std::uint64_t priority,
                const char* addr,
                std::uint32_t port,
                CandidateType type,
                const char* relatedAddr = nullptr,
                std::uint32_t relatedPort = 0,
                bool inUse = false);
   SdpCandidate(const SdpCandidate&) = default;
   SdpCandidate& operator=(const SdpCandidate&) = default;
   virtual ~SdpCandidate();

   void addExtensionAttribute(const char* name, const char* value);

   // The set order: higher priority first, then foundation, component id,
   // transport, address, port, type, related address and related port.
   // Extensions and the in-use flag take no part.
   bool operator<(const SdpCandidate& other) const;
   // Every field, extensions element by element, and the in-use flag.
   bool operator==(const SdpCandidate& other) const;

   // Upper-case table text of a value ("" outside the table).
   static const char* getTransportTypeString(TransportType type);
   static const char* getCandidateTypeString(CandidateType type);
   // Case-insensitive whole-text parsers; any other text gives NONE.
   static TransportType getTransportTypeFromString(const char* type);
   static CandidateType getCandidateTypeFromString(const char* type);

   resip::Data foundation;
   std::uint32_t id = 0; // component id
   TransportType transport = TRANSPORT_TYPE_NONE;
   std::uint64_t priority = 0;
   resip::Data addr;
   std::uint32_t port = 0;
   CandidateType type = CANDIDATE_TYPE_NONE;
   resip::Data relatedAddr;
   std::uint32_t relatedPort = 0;
   std::list<ExtensionAttribute> extensions;
   bool inUse = false;
};

} // namespace sdpcontainer
