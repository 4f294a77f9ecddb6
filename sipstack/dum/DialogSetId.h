#pragma once
// Names a dialog set: the Call-ID plus the From tag of its first request.
// For a set we start (UAC) that is our own tag; for a set a request from
// the wire starts (UAS) it is the remote party's tag. Either way it is the
// From tag, so every message of the set (requests both ways and their
// answers) yields the same id.
//
// Threads: a value; any thread.

#include <cstddef>
#include <functional>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/EncodeStream.h"

namespace resip
{

class SipMessage;

class DialogSetId
{
public:
   DialogSetId() = default;
   DialogSetId(const Data& callId, const Data& tag);
   // From the message's Call-ID and From tag; empty parts when missing.
   explicit DialogSetId(const SipMessage& msg);

   const Data& getCallId() const noexcept { return mCallId; }
   const Data& getTag() const noexcept { return mTag; }
   bool empty() const noexcept { return mCallId.empty(); }

   bool operator==(const DialogSetId& other) const;
   bool operator!=(const DialogSetId& other) const { return !(*this == other); }
   bool operator<(const DialogSetId& other) const;

   std::size_t hash() const;

   static const DialogSetId Empty;

private:
   Data mCallId;
   Data mTag;
};

// "callId-tag"
EncodeStream& operator<<(EncodeStream& str, const DialogSetId& id);

} // namespace resip

template <>
struct std::hash<resip::DialogSetId>
{
   std::size_t operator()(const resip::DialogSetId& id) const { return id.hash(); }
};
