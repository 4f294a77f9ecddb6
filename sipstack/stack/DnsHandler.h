#pragma once
// Told when a DNS result it asked for has targets to offer or has run out.
//
// Threads: called on the stack thread, the thread that owns the result.

namespace resip
{

class DnsResult;
class Uri;

class DnsHandler
{
public:
   virtual ~DnsHandler() = default;
   // The result left the pending state: targets are available, or it is
   // finished. The handler may take targets, ask for more, or delete the
   // result from here.
   virtual void handle(DnsResult* result) = 0;
   // The resolution rewrote the request's target.
   virtual void rewriteRequest(const Uri& uri) = 0;
};

} // namespace resip
