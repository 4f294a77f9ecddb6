#pragma once
// Small text helpers shared by the SDP body's parser, model and encoder.
//
// Threads: stateless; any thread.

#include "sipstack/rutil/Data.h"

namespace resip
{
namespace sdptext
{

// A format that names an RTP payload type (one to three digits).
inline bool isPayloadType(const Data& format)
{
   if (format.empty() || format.size() > 3) return false;
   for (char c : format)
   {
      if (c < '0' || c > '9') return false;
   }
   return true;
}

// The payload type that starts an rtpmap, fmtp or rtcp-fb value, with the
// trimmed text after it in rest; -1 for "*" or any other text.
inline int leadingPayloadType(const Data& value, Data& rest)
{
   Data::size_type end = 0;
   while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
   if (end == 0 || end > 3) return -1;
   if (end < value.size() && value[end] != ' ' && value[end] != '\t') return -1;
   rest = value.substr(end);
   rest.trim();
   return value.substr(0, end).convertInt();
}

// "name/rate[/encoding parameters]" of an rtpmap value after its payload
// type; a missing or bad rate reads as 0.
inline void readRtpmap(const Data& rest, Data& name, unsigned long& rate, Data& encodingParameters)
{
   const Data::size_type slash = rest.find('/');
   name = rest.substr(0, slash);
   rate = 0;
   encodingParameters.clear();
   if (slash == Data::npos) return;
   const Data after = rest.substr(slash + 1);
   const Data::size_type slash2 = after.find('/');
   rate = after.substr(0, slash2).convertUnsignedLong();
   if (slash2 != Data::npos) encodingParameters = after.substr(slash2 + 1);
}

inline int leadingPayloadType(const Data& value)
{
   Data rest;
   return leadingPayloadType(value, rest);
}

} // namespace sdptext
} // namespace resip
