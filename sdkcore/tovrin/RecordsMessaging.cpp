// Builders and setters of the subscription and text-message records.
#include "sdkcore/tovrin/RecordsSupport.h"

using Tovrin::records::present;
using Tovrin::records::textOrEmpty;

extern "C" {

SubscrData*
Subscr_GetDefault(void)
{
   return new SubscrData;
}

SubscrData*
Subscr_GetBLF(void)
{
   // Starts from the same defaults as Subscr_GetDefault and changes just the two fields that
   // select the SIP dialog event package, used for busy lamp fields. Extension and account still
   // have the default values and are filled in with the setters.
   SubscrData* subscr = new SubscrData;
   subscr->eventType = "dialog";
   subscr->mimeSubtype = "dialog-info+xml";
   return subscr;
}

void
Subscr_SetExtension(SubscrData* subscr, const char* toExt)
{
   if (present(subscr, "Subscr_SetExtension"))
   {
      subscr->toExt = textOrEmpty(toExt);
   }
}

void
Subscr_SetAccountId(SubscrData* subscr, uint32_t accId)
{
   if (present(subscr, "Subscr_SetAccountId"))
   {
      subscr->fromAccId = accId;
   }
}

void
Subscr_SetEventType(SubscrData* subscr, const char* eventType)
{
   if (present(subscr, "Subscr_SetEventType"))
   {
      // Replaces whatever was there, including the "dialog" set by Subscr_GetBLF; null makes it
      // empty. The MIME subtype is not adjusted along with it, so change both when switching to
      // another event package.
      subscr->eventType = textOrEmpty(eventType);
   }
}

void
Subscr_SetMimeSubtype(SubscrData* subscr, const char* mimeSubtype)
{
   if (present(subscr, "Subscr_SetMimeSubtype"))
   {
      subscr->mimeSubtype = textOrEmpty(mimeSubtype);
   }
}

void
Subscr_SetExpireTime(SubscrData* subscr, uint32_t expireTime)
{
   if (present(subscr, "Subscr_SetExpireTime"))
   {
      subscr->expireTime = expireTime;
   }
}

MsgData*
Msg_GetDefault(void)
{
   return new MsgData;
}

void
Msg_SetExtension(MsgData* msg, const char* toExt)
{
   if (present(msg, "Msg_SetExtension"))
   {
      msg->toExt = textOrEmpty(toExt);
   }
}

void
Msg_SetAccountId(MsgData* msg, uint32_t accId)
{
   if (present(msg, "Msg_SetAccountId"))
   {
      msg->fromAccId = accId;
   }
}

void
Msg_SetBody(MsgData* msg, const char* body)
{
   if (present(msg, "Msg_SetBody"))
   {
      // textOrEmpty builds a string of its own from the text, so the caller's buffer may be
      // released once this returns. A null body becomes an empty one.
      msg->body = textOrEmpty(body);
   }
}

} // extern "C"
