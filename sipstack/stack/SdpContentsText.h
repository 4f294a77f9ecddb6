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

inline int leadingPayloadType(const Data& value)
{
   Data rest;
   return leadingPayloadType(value, rest);
}

} // namespace sdptext
} // namespace resip
