#pragma once
// The known parameter names of headers and URIs, matched without regard to
// case, each with the kind of value it holds.
//
// Threads: read-only after static initialisation; any thread may call it.

#include <cstddef>

#include "sipstack/rutil/Data.h"

namespace resip
{

class Parameter;
class ParseBuffer;

// X(enum name, wire name, kind). Kinds: Data (token or quoted string, kept as
// it came), QuotedData (always written quoted), Exists (no value), UInt32,
// Rport (value optional), QValue (0 to 1 in thousandths).
#define RESIP_PARAMETER_LIST(X)               \
   X(tag, "tag", Data)                         \
   X(branch, "branch", Data)                   \
   X(rport, "rport", Rport)                    \
   X(received, "received", Data)               \
   X(transport, "transport", Data)             \
   X(toTag, "to-tag", Data)                    \
   X(fromTag, "from-tag", Data)                \
   X(earlyOnly, "early-only", Exists)          \
   X(expires, "expires", UInt32)               \
   X(q, "q", QValue)                           \
   X(lr, "lr", Exists)                         \
   X(maddr, "maddr", Data)                     \
   X(ttl, "ttl", UInt32)                       \
   X(method, "method", Data)                   \
   X(user, "user", Data)                       \
   X(duration, "duration", UInt32)             \
   X(id, "id", Data)                           \
   X(retryAfter, "retry-after", UInt32)        \
   X(handling, "handling", Data)               \
   X(reason, "reason", Data)                   \
   X(cause, "cause", UInt32)                   \
   X(text, "text", Data)                       \
   X(instance, "+sip.instance", QuotedData)    \
   X(regid, "reg-id", UInt32)                  \
   X(refresher, "refresher", Data)             \
   X(rinstance, "rinstance", Data)             \
   X(purpose, "purpose", Data)                 \
   X(boundary, "boundary", Data)               \
   X(charset, "charset", Data)                 \
   X(comp, "comp", Data)                       \
   X(ob, "ob", Exists)                         \
   X(gr, "gr", Data)                           \
   X(realm, "realm", QuotedData)               \
   X(nonce, "nonce", QuotedData)               \
   X(opaque, "opaque", QuotedData)             \
   X(username, "username", QuotedData)         \
   X(uri, "uri", QuotedData)                   \
   X(response, "response", QuotedData)         \
   X(cnonce, "cnonce", QuotedData)             \
   X(domain, "domain", QuotedData)             \
   X(nextnonce, "nextnonce", QuotedData)       \
   X(rspauth, "rspauth", QuotedData)           \
   X(algorithm, "algorithm", Data)             \
   X(qop, "qop", Data)                         \
   X(nc, "nc", Data)                           \
   X(stale, "stale", Data)

class ParameterTypes
{
public:
#define RESIP_PARAMETER_ENUM(e_, name_, kind_) e_,
   enum Type
   {
      UNKNOWN = -1,
      RESIP_PARAMETER_LIST(RESIP_PARAMETER_ENUM) MAX_PARAMETER
   };
#undef RESIP_PARAMETER_ENUM

   // Case-insensitive; UNKNOWN for any other name.
   static Type getType(const char* name, std::size_t len);
   static Type getType(const Data& name) { return getType(name.data(), name.size()); }
   // Wire name, e.g. "to-tag"; empty for UNKNOWN.
   static const Data& getName(Type type);

   // Builds the typed parameter from the text after its name: pb stands on
   // '=' (or on whatever follows a value-less name); a value ends at one of
   // terminators or at whitespace. Throws ParseException on a bad value.
   static Parameter* make(Type type, ParseBuffer& pb, const char* terminators);
   // An empty typed parameter, to be filled by the caller.
   static Parameter* makeEmpty(Type type);
};

} // namespace resip
