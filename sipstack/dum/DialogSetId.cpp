/*
 * Names a dialog set by Call-ID and From tag, with the equality, order, hash and text form a key
 * needs; a header or tag missing from the message leaves its part empty.
 */
#include "sipstack/dum/DialogSetId.h"

#include "sipstack/stack/SipMessage.h"

namespace resip
{

const DialogSetId DialogSetId::Empty;

DialogSetId::DialogSetId(const Data& callId, const Data& tag) : mCallId(callId), mTag(tag) {}

DialogSetId::DialogSetId(const SipMessage& msg)
{
   // Both sides of a set see the same From tag, so the side needs no
   // deciding here.
   if (msg.exists(h_CallId))
   {
      mCallId = msg.header(h_CallId).value();
   }
   if (msg.exists(h_From) && msg.header(h_From).exists(p_tag))
   {
      mTag = msg.header(h_From).param(p_tag);
   }
}

bool DialogSetId::operator==(const DialogSetId& other) const
{
   return mCallId == other.mCallId && mTag == other.mTag;
}

bool DialogSetId::operator<(const DialogSetId& other) const
{
   if (mCallId != other.mCallId)
   {
      return mCallId < other.mCallId;
   }
   return mTag < other.mTag;
}

std::size_t DialogSetId::hash() const
{
   const std::size_t a = std::hash<Data>()(mCallId);
   const std::size_t b = std::hash<Data>()(mTag);
   // Shifted copies of a are mixed in, so the order of the parts matters and equal hashes do not
   // cancel to zero, as they would in a plain a ^ b.
   return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

EncodeStream& operator<<(EncodeStream& str, const DialogSetId& id)
{
   return str << id.getCallId() << '-' << id.getTag();
}

} // namespace resip
