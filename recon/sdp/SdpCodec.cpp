/*
 * Builds one codec entry of a media line: the constructor turns the MIME type, subtype and format
 * parameters into its own text through copyText and stores the numbers as given.
 */
#include "recon/sdp/SdpCodec.h"

#include "recon/sdp/SdpText.h"

namespace sdpcontainer
{

SdpCodec::SdpCodec(std::uint32_t payloadId,
                   const char* mimeType,
                   const char* mimeSubtype,
                   std::uint32_t rate,
                   std::uint32_t packetTime,
                   std::uint32_t numCh,
                   const char* fmtParam)
   : payloadId(payloadId),
     mimeType(copyText(mimeType)),
     mimeSubtype(copyText(mimeSubtype)),
     rate(rate),
     packetTime(packetTime),
     numCh(numCh),
     fmtParam(copyText(fmtParam))
{
}

SdpCodec::~SdpCodec() = default;

} // namespace sdpcontainer
