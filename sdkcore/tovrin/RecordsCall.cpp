// Builders and setters of the call destination and video records.
#include "sdkcore/tovrin/RecordsSupport.h"

using Tovrin::records::present;
using Tovrin::records::putEntry;
using Tovrin::records::textOrEmpty;

namespace
{

// The pointer-to-member picks which optional number to fill, so one null check and one log text
// serve all four numeric setters. Vdo_SetWidth(vdo, 640), for example, arrives with
// &VideoData::width and ends as vdo->width.set(640). No range is checked here: zero and negative
// values go to set as given.
void
setVideoNumber(VideoData* vdo, Tovrin::Optional<int32_t> VideoData::*field, int32_t value, const char* setter)
{
   if (present(vdo, setter))
   {
      (vdo->*field).set(value);
   }
}

} // namespace

extern "C" {

DestData*
Dest_GetDefault(void)
{
   // Allocated with plain new and handed over as a raw pointer, so the record belongs to the
   // caller from here on.
   return new DestData;
}

void
Dest_SetExtension(DestData* dest, const char* toExt)
{
   if (present(dest, "Dest_SetExtension"))
   {
      // A null text overwrites an earlier extension with the empty text; it does not leave the old
      // one in place.
      dest->toExt = textOrEmpty(toExt);
   }
}

void
Dest_SetAccountId(DestData* dest, uint32_t accId)
{
   if (present(dest, "Dest_SetAccountId"))
   {
      dest->fromAccId = accId;
   }
}

void
Dest_SetVideoCall(DestData* dest, bool withVideo)
{
   if (present(dest, "Dest_SetVideoCall"))
   {
      dest->withVideo = withVideo;
   }
}

void
Dest_SetInviteTimeout(DestData* dest, uint16_t inviteTimeoutSec)
{
   if (present(dest, "Dest_SetInviteTimeout"))
   {
      dest->inviteTimeoutSec = inviteTimeoutSec;
   }
}

void
Dest_AddXHeader(DestData* dest, const char* name, const char* value)
{
   if (present(dest, "Dest_AddXHeader"))
   {
      // A null or empty name or value writes nothing, so an empty value cannot remove a header
      // added before. A repeated name replaces its value. The result of putEntry is dropped, so
      // the caller is not told which case occurred.
      putEntry(dest->xheaders, name, value);
   }
}

void
Dest_SetDisplayName(DestData* dest, const char* displName)
{
   if (present(dest, "Dest_SetDisplayName"))
   {
      dest->displName = textOrEmpty(displName);
   }
}

VideoData*
Vdo_GetDefault(void)
{
   return new VideoData;
}

void
Vdo_SetNoCameraImgPath(VideoData* vdo, const char* noCameraImgPath)
{
   if (present(vdo, "Vdo_SetNoCameraImgPath"))
   {
      // Null still calls set, with the empty text, so it is not the same as leaving the path
      // unset.
      vdo->noCameraImgPath.set(textOrEmpty(noCameraImgPath));
   }
}

void
Vdo_SetBitrate(VideoData* vdo, int32_t bitrateKbps)
{
   setVideoNumber(vdo, &VideoData::bitrateKbps, bitrateKbps, "Vdo_SetBitrate");
}

void
Vdo_SetWidth(VideoData* vdo, int32_t width)
{
   setVideoNumber(vdo, &VideoData::width, width, "Vdo_SetWidth");
}

void
Vdo_SetHeight(VideoData* vdo, int32_t height)
{
   setVideoNumber(vdo, &VideoData::height, height, "Vdo_SetHeight");
}

void
Vdo_SetFramerate(VideoData* vdo, int32_t framerateFps)
{
   setVideoNumber(vdo, &VideoData::framerateFps, framerateFps, "Vdo_SetFramerate");
}

} // extern "C"
