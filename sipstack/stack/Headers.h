/*
 * Keeps the SIP header names in one X-macro list and turns that list into an enum, so a header's
 * number and its row come from the same place. The enum is made by expanding the rows with a macro
 * that keeps just the first column. The lookups work both ways on that number: text goes in
 * through getType and comes out as a Type, and a Type gives back the canonical text and the two
 * flags on multiple values. A caller has to check for UNKNOWN before using a Type as an index,
 * because that value is negative.
 */
#pragma once
// The table of known header names: long and compact forms (matched without
// regard to case), the canonical spelling used when encoding, and whether a
// header may carry several values.
//
// Threads: read-only after static initialisation; any thread may call it.

#include <cstddef>

#include "sipstack/rutil/Data.h"

namespace resip
{

// X(enum name, canonical name, compact form or 0, may carry several values,
//   several values may share one line separated by commas)
#define RESIP_HEADER_LIST(X)                                              \
   X(Accept, "Accept", 0, true, true)                                     \
   X(AcceptEncoding, "Accept-Encoding", 0, true, true)                    \
   X(AcceptLanguage, "Accept-Language", 0, true, true)                    \
   X(AlertInfo, "Alert-Info", 0, true, true)                              \
   X(Allow, "Allow", 0, true, true)                                       \
   X(AllowEvents, "Allow-Events", 'u', true, true)                        \
   X(AnswerMode, "Answer-Mode", 0, false, false)                          \
   X(AuthenticationInfo, "Authentication-Info", 0, false, false)          \
   X(Authorization, "Authorization", 0, true, false)                      \
   X(CallID, "Call-ID", 'i', false, false)                                \
   X(CallInfo, "Call-Info", 0, true, true)                                \
   X(Contact, "Contact", 'm', true, true)                                 \
   X(ContentDisposition, "Content-Disposition", 0, false, false)          \
   X(ContentEncoding, "Content-Encoding", 'e', true, true)                \
   X(ContentId, "Content-ID", 0, false, false)                            \
   X(ContentLanguage, "Content-Language", 0, true, true)                  \
   X(ContentLength, "Content-Length", 'l', false, false)                  \
   X(ContentTransferEncoding, "Content-Transfer-Encoding", 0, false, false) \
   X(ContentType, "Content-Type", 'c', false, false)                      \
   X(CSeq, "CSeq", 0, false, false)                                       \
   X(Date, "Date", 0, false, false)                                       \
   X(ErrorInfo, "Error-Info", 0, true, true)                              \
   X(Event, "Event", 'o', false, false)                                   \
   X(Expires, "Expires", 0, false, false)                                 \
   X(From, "From", 'f', false, false)                                     \
   X(InReplyTo, "In-Reply-To", 0, true, true)                             \
   X(MaxForwards, "Max-Forwards", 0, false, false)                        \
   X(MIMEVersion, "MIME-Version", 0, false, false)                        \
   X(MinExpires, "Min-Expires", 0, false, false)                          \
   X(MinSE, "Min-SE", 0, false, false)                                    \
   X(Organization, "Organization", 0, false, false)                       \
   X(PAssertedIdentity, "P-Asserted-Identity", 0, true, true)             \
   X(PPreferredIdentity, "P-Preferred-Identity", 0, true, true)           \
   X(Path, "Path", 0, true, true)                                         \
   X(Priority, "Priority", 0, false, false)                               \
   X(Privacy, "Privacy", 0, false, false)                                 \
   X(PrivAnswerMode, "Priv-Answer-Mode", 0, false, false)                 \
   X(ProxyAuthenticate, "Proxy-Authenticate", 0, true, false)             \
   X(ProxyAuthorization, "Proxy-Authorization", 0, true, false)           \
   X(ProxyRequire, "Proxy-Require", 0, true, true)                        \
   X(RAck, "RAck", 0, false, false)                                       \
   X(Reason, "Reason", 0, true, true)                                     \
   X(RecordRoute, "Record-Route", 0, true, true)                          \
   X(ReferSub, "Refer-Sub", 0, false, false)                              \
   X(ReferTo, "Refer-To", 'r', false, false)                              \
   X(ReferredBy, "Referred-By", 'b', false, false)                        \
   X(Replaces, "Replaces", 0, false, false)                               \
   X(ReplyTo, "Reply-To", 0, false, false)                                \
   X(Require, "Require", 0, true, true)                                   \
   X(RetryAfter, "Retry-After", 0, false, false)                          \
   X(Route, "Route", 0, true, true)                                       \
   X(RSeq, "RSeq", 0, false, false)                                       \
   X(Server, "Server", 0, false, false)                                   \
   X(ServiceRoute, "Service-Route", 0, true, true)                        \
   X(SessionExpires, "Session-Expires", 'x', false, false)                \
   X(SIPETag, "SIP-ETag", 0, false, false)                                \
   X(SIPIfMatch, "SIP-If-Match", 0, false, false)                         \
   X(Subject, "Subject", 's', false, false)                               \
   X(SubscriptionState, "Subscription-State", 0, false, false)            \
   X(Supported, "Supported", 'k', true, true)                             \
   X(TargetDialog, "Target-Dialog", 0, false, false)                      \
   X(Timestamp, "Timestamp", 0, false, false)                             \
   X(To, "To", 't', false, false)                                         \
   X(Unsupported, "Unsupported", 0, true, true)                           \
   X(UserAgent, "User-Agent", 0, false, false)                            \
   X(Via, "Via", 'v', true, true)                                         \
   X(Warning, "Warning", 0, true, true)                                   \
   X(WWWAuthenticate, "WWW-Authenticate", 0, true, false)

// Has no data members and only static functions, so it is used without an object. The enumerators
// are unscoped: outside they are written Headers::Via, while inside this class the bare name Via
// means the number and not the class resip::Via. In the list above each row that allows commas
// also allows several values. The reverse fails for four rows, Authorization, Proxy-Authorization,
// WWW-Authenticate and Proxy-Authenticate, whose values have to be repeated as whole header lines.
// A new row should keep to this, since a comma-separated list makes no sense for a single value.
class Headers
{
public:
// Keeps the first column of a row, adds a comma and drops the other four, so the row for Via
// becomes just the enumerator Via.
#define RESIP_HEADER_ENUM(e_, name_, compact_, multi_, comma_) e_,
   // Numbers follow the order of the rows: Accept is 0, AcceptEncoding 1, Allow 4, AllowEvents 5.
   // A row put in the middle shifts the numbers behind it, so nothing should store them as lasting
   // values.
   enum Type
   {
      // Fixed at -1 so that the first row gets 0 and the numbers can index a table directly. A
      // cast to an unsigned type turns it into a very large index.
      UNKNOWN = -1,
      // The last row leaves a trailing comma, so MAX_HEADERS follows it and gets the number of
      // rows. It is a count and not a header: valid types run from 0 to MAX_HEADERS - 1.
      RESIP_HEADER_LIST(RESIP_HEADER_ENUM) MAX_HEADERS
   };
#undef RESIP_HEADER_ENUM

   // Case-insensitive; long and compact forms. UNKNOWN for anything else.
   static Type getType(const char* name, std::size_t len);
   // The length travels with the pointer, so both overloads give the same answer for the same
   // text.
   static Type getType(const Data& name) { return getType(name.data(), name.size()); }
   // Canonical long form, e.g. "Call-ID"; empty for UNKNOWN or out of range.
   static const Data& getHeaderName(Type type);
   // May carry several values (Via, Contact, Allow, Route, ...).
   static bool isMulti(Type type);
   // Several values may share one line, separated by commas (not the
   // authentication headers, whose values hold commas themselves).
   static bool isCommaTokenizing(Type type);
};

} // namespace resip
