#pragma once
// Names one dialog: Call-ID, our tag and the remote tag, plus the dialog
// set it belongs to. Built from a message, the local tag is the one this
// side chose: the From tag of what we send (and of the answers we get), the
// To tag of what we answer (and of requests we receive).
//
// Empty when the Call-ID is empty.
//
// Threads: a value; any thread.

#include <cstddef>
#include <functional>

#include "sipstack/dum/DialogSetId.h"
#include "sipstack/rutil/Data.h"
#include "sipstack/stack/EncodeStream.h"

namespace resip
{

class SipMessage;

class DialogId
{
public:
   DialogId() = default;
   // The dialog set is taken to be one we started (its tag our local tag).
   DialogId(const Data& callId, const Data& localTag, const Data& remoteTag);
   DialogId(const DialogSetId& setId, const Data& localTag, const Data& remoteTag);
   explicit DialogId(const SipMessage& msg);

   const Data& getCallId() const noexcept { return mDialogSetId.getCallId(); }
   const Data& getLocalTag() const noexcept { return mLocalTag; }
   const Data& getRemoteTag() const noexcept { return mRemoteTag; }
   const DialogSetId& getDialogSetId() const noexcept { return mDialogSetId; }
   bool empty() const noexcept { return mDialogSetId.getCallId().empty(); }

   bool operator==(const DialogId& other) const;
   bool operator!=(const DialogId& other) const { return !(*this == other); }
   bool operator<(const DialogId& other) const;

   std::size_t hash() const;

private:
   DialogSetId mDialogSetId;
   Data mLocalTag;
   Data mRemoteTag;
};

// "callId-localTag-remoteTag"
EncodeStream& operator<<(EncodeStream& str, const DialogId& id);

} // namespace resip

template <>
struct std::hash<resip::DialogId>
{
   std::size_t operator()(const resip::DialogId& id) const { return id.hash(); }
};
