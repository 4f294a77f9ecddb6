#pragma once
// One format of a media line: payload id, MIME type and subtype, clock rate,
// packet time, channel count and format parameters.
//
// Threads: plain data without locks; an instance belongs to the thread that
// builds and reads the SDP model holding it.

#include "sipstack/rutil/Data.h"

#include <cstdint>

namespace sdpcontainer
{

class SdpCodec
{
public:
   SdpCodec() = default;
   SdpCodec(std::uint32_t payloadId,
            const char* mimeType,
            const char* mimeSubtype,
            std::uint32_t rate,
            std::uint32_t packetTime,
            std::uint32_t numCh,
            const char* fmtParam);
   SdpCodec(const SdpCodec&) = default;
   SdpCodec& operator=(const SdpCodec&) = default;
   virtual ~SdpCodec();

   bool operator==(const SdpCodec&) const = default;

   std::uint32_t payloadId = 0;
   resip::Data mimeType;
   resip::Data mimeSubtype;
   std::uint32_t rate = 0;       // clock rate in Hz
   std::uint32_t packetTime = 0; // microseconds
   std::uint32_t numCh = 0;
   resip::Data fmtParam;
};

} // namespace sdpcontainer
