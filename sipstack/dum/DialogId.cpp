/*
 * Identifies a dialog by Call-ID, local tag and remote tag, taken from parts or from a message, so
 * that both directions of its traffic give the same id.
 */
#include "sipstack/dum/DialogId.h"

#include "sipstack/stack/SipMessage.h"

namespace resip
{

namespace
{
// A missing header or tag gives Data::Empty, as with the To tag of a dialog-creating request.
Data tagOf(const SipMessage& msg, bool from)
{
   if (from)
   {
      if (msg.exists(h_From) && msg.header(h_From).exists(p_tag))
      {
         return msg.header(h_From).param(p_tag);
      }
   }
   else if (msg.exists(h_To) && msg.header(h_To).exists(p_tag))
   {
      return msg.header(h_To).param(p_tag);
   }
   return Data::Empty;
}
} // namespace

DialogId::DialogId(const Data& callId, const Data& localTag, const Data& remoteTag)
   : mDialogSetId(callId, localTag), mLocalTag(localTag), mRemoteTag(remoteTag)
{
}

// The set id is kept as given, so a dialog given its own local tag later stays in its set.
DialogId::DialogId(const DialogSetId& setId, const Data& localTag, const Data& remoteTag)
   : mDialogSetId(setId), mLocalTag(localTag), mRemoteTag(remoteTag)
{
}

DialogId::DialogId(const SipMessage& msg) : mDialogSetId(msg)
{
   // We answer what the wire asks, and the wire answers what we ask: on the
   // answering side our tag is the To tag.
   const bool weAnswer = msg.isRequest() == msg.isExternal();
   // A request from the wire makes weAnswer true: local is To, remote is From. A response from the
   // wire makes it false, and they swap.
   mLocalTag = tagOf(msg, !weAnswer);
   mRemoteTag = tagOf(msg, weAnswer);
}

bool DialogId::operator==(const DialogId& other) const
{
   return getCallId() == other.getCallId() && mLocalTag == other.mLocalTag &&
          mRemoteTag == other.mRemoteTag;
}

bool DialogId::operator<(const DialogId& other) const
{
   if (getCallId() != other.getCallId())
   {
      return getCallId() < other.getCallId();
   }
   if (mLocalTag != other.mLocalTag)
   {
      return mLocalTag < other.mLocalTag;
   }
   return mRemoteTag < other.mRemoteTag;
}

// Must use the fields operator== compares, so equal ids hash alike; the shifts make tag order
// count.
std::size_t DialogId::hash() const
{
   std::size_t h = std::hash<Data>()(getCallId());
   for (const Data* part : {&mLocalTag, &mRemoteTag})
   {
      h ^= std::hash<Data>()(*part) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
   }
   return h;
}

EncodeStream& operator<<(EncodeStream& str, const DialogId& id)
{
   return str << id.getCallId() << '-' << id.getLocalTag() << '-' << id.getRemoteTag();
}

} // namespace resip
