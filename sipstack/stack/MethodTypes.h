#pragma once
// SIP request methods as an enumeration, and the translation to and from
// their wire names. Method names are case-sensitive (RFC 3261): "invite" is
// an extension method, not INVITE.
//
// Threads: pure functions over constant tables; any thread.

#include "sipstack/rutil/Data.h"

namespace resip
{

enum MethodTypes
{
   UNKNOWN,
   ACK,
   BYE,
   CANCEL,
   INVITE,
   NOTIFY,
   OPTIONS,
   REFER,
   REGISTER,
   SUBSCRIBE,
   MESSAGE,
   INFO,
   PRACK,
   PUBLISH,
   UPDATE,
   RESPONSE,
   MAX_METHODS
};

// The method of an exact, case-sensitive name; UNKNOWN for anything else
// (RESPONSE is never returned: it is no request method).
MethodTypes getMethodType(const Data& name);
MethodTypes getMethodType(const char* name, std::size_t length);

// The wire name ("INVITE"); "UNKNOWN" and "RESPONSE" for those two values,
// and "UNKNOWN" for a value outside the enumeration.
const Data& getMethodName(MethodTypes type);

} // namespace resip
