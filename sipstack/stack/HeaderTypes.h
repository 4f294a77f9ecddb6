/*
 * Turns one list of headers into compile-time tags that carry no data: the category, header type
 * and multi flag sit in the tag's type, so code taking a tag can pick its return type and its
 * single or list handling by template deduction. RESIP_HEADER_TAGS holds the list and is expanded
 * here to define the tags; it stays defined so that other code can expand it with a macro of its
 * own. The start lines fall outside the list and get plain empty types.
 */
#pragma once
// Header tags: `msg.header(h_To)` gives the To value, `msg.header(h_Vias)`
// the list of Via values. Single-valued headers are h_X, headers that may
// carry several values are plural (h_Vias, h_Contacts, h_Routes, ...). The
// start lines have tags of their own (h_RequestLine, h_StatusLine).
//
// Threads: constants; any thread.
//
// The categories the tags name are included here, so a message user gets
// complete types with the tags.

#include "sipstack/stack/Auth.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/GenericUri.h"
#include "sipstack/stack/Headers.h"
#include "sipstack/stack/Mime.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/RAckCategory.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/StringCategory.h"
#include "sipstack/stack/Token.h"
#include "sipstack/stack/UInt32Category.h"
#include "sipstack/stack/Via.h"
#include "sipstack/stack/WarningCategory.h"

namespace resip
{


// The three arguments are part of the type, so headers that share a category still have distinct
// tags: h_To and h_From both give NameAddr but differ in TYPE. MULTI is written separately from
// the flag that Headers::isMulti() reads, so the two have to be kept in step by hand.
template <class T, Headers::Type TYPE, bool MULTI>
struct HeaderTag
{
   using Type = T;
   // Static constants, so templates can use them in constant expressions from the tag's type
   // alone, without an object.
   static constexpr Headers::Type typeNum = TYPE;
   static constexpr bool isMulti = MULTI;
   // The name comes from the table in Headers, so the tag's own spelling, such as the plural in
   // h_Vias, has no effect on it.
   const Data& getName() const { return Headers::getHeaderName(TYPE); }
};

// Carries no header type because the request line is not a header field; being a type of its own
// lets an overload be chosen for it.
struct RequestLineTag
{
};
// Distinct from RequestLineTag so that overloads can tell the two start lines apart.
struct StatusLineTag
{
};
inline constexpr RequestLineTag h_RequestLine{};
inline constexpr StatusLineTag h_StatusLine{};

// X(tag, category, header type, several values). One entry per known header,
// so the message can also build a header's values from its type at run time.
#define RESIP_HEADER_TAGS(X) \
   X(h_Accepts, Mime, Accept, true) \
   X(h_AcceptEncodings, Token, AcceptEncoding, true) \
   X(h_AcceptLanguages, Token, AcceptLanguage, true) \
   X(h_AlertInfos, GenericUri, AlertInfo, true) \
   X(h_Allows, Token, Allow, true) \
   X(h_AllowEvents, Token, AllowEvents, true) \
   X(h_AnswerMode, Token, AnswerMode, false) \
   X(h_AuthenticationInfo, Auth, AuthenticationInfo, false) \
   X(h_Authorizations, Auth, Authorization, true) \
   X(h_CallId, CallId, CallID, false) \
   X(h_CallInfos, GenericUri, CallInfo, true) \
   X(h_Contacts, NameAddr, Contact, true) \
   X(h_ContentDisposition, Token, ContentDisposition, false) \
   X(h_ContentEncodings, Token, ContentEncoding, true) \
   X(h_ContentId, StringCategory, ContentId, false) \
   X(h_ContentLanguages, Token, ContentLanguage, true) \
   X(h_ContentLength, UInt32Category, ContentLength, false) \
   X(h_ContentTransferEncoding, Token, ContentTransferEncoding, false) \
   X(h_ContentType, Mime, ContentType, false) \
   X(h_CSeq, CSeqCategory, CSeq, false) \
   X(h_Date, StringCategory, Date, false) \
   X(h_ErrorInfos, GenericUri, ErrorInfo, true) \
   X(h_Event, Token, Event, false) \
   X(h_Expires, UInt32Category, Expires, false) \
   X(h_From, NameAddr, From, false) \
   X(h_InReplyTos, CallId, InReplyTo, true) \
   X(h_MaxForwards, UInt32Category, MaxForwards, false) \
   X(h_MIMEVersion, Token, MIMEVersion, false) \
   X(h_MinExpires, UInt32Category, MinExpires, false) \
   X(h_MinSE, UInt32Category, MinSE, false) \
   X(h_Organization, StringCategory, Organization, false) \
   X(h_PAssertedIdentities, NameAddr, PAssertedIdentity, true) \
   X(h_PPreferredIdentities, NameAddr, PPreferredIdentity, true) \
   X(h_Paths, NameAddr, Path, true) \
   X(h_Priority, Token, Priority, false) \
   X(h_Privacy, StringCategory, Privacy, false) \
   X(h_PrivAnswerMode, Token, PrivAnswerMode, false) \
   X(h_ProxyAuthenticates, Auth, ProxyAuthenticate, true) \
   X(h_ProxyAuthorizations, Auth, ProxyAuthorization, true) \
   X(h_ProxyRequires, Token, ProxyRequire, true) \
   X(h_RAck, RAckCategory, RAck, false) \
   X(h_Reasons, Token, Reason, true) \
   X(h_RecordRoutes, NameAddr, RecordRoute, true) \
   X(h_ReferSub, Token, ReferSub, false) \
   X(h_ReferTo, NameAddr, ReferTo, false) \
   X(h_ReferredBy, NameAddr, ReferredBy, false) \
   X(h_Replaces, CallId, Replaces, false) \
   X(h_ReplyTo, NameAddr, ReplyTo, false) \
   X(h_Requires, Token, Require, true) \
   X(h_RetryAfter, UInt32Category, RetryAfter, false) \
   X(h_Routes, NameAddr, Route, true) \
   X(h_RSeq, UInt32Category, RSeq, false) \
   X(h_Server, StringCategory, Server, false) \
   X(h_ServiceRoutes, NameAddr, ServiceRoute, true) \
   X(h_SessionExpires, UInt32Category, SessionExpires, false) \
   X(h_SIPETag, Token, SIPETag, false) \
   X(h_SIPIfMatch, Token, SIPIfMatch, false) \
   X(h_Subject, StringCategory, Subject, false) \
   X(h_SubscriptionState, Token, SubscriptionState, false) \
   X(h_Supporteds, Token, Supported, true) \
   X(h_TargetDialog, CallId, TargetDialog, false) \
   X(h_Timestamp, StringCategory, Timestamp, false) \
   X(h_To, NameAddr, To, false) \
   X(h_Unsupporteds, Token, Unsupported, true) \
   X(h_UserAgent, StringCategory, UserAgent, false) \
   X(h_Vias, Via, Via, true) \
   X(h_Warnings, WarningCategory, Warning, true) \
   X(h_WWWAuthenticates, Auth, WWWAuthenticate, true)

// The h_To entry, for example, becomes inline constexpr HeaderTag<NameAddr, Headers::To, false>
// h_To{}; with the semicolon in the macro because the list puts nothing between its entries. Being
// inline, a tag is one object however many files include this header.
#define RESIP_HEADER_TAG(tag_, cat_, type_, multi_) \
   inline constexpr HeaderTag<cat_, Headers::type_, multi_> tag_{};
RESIP_HEADER_TAGS(RESIP_HEADER_TAG)
#undef RESIP_HEADER_TAG

// The customary second spelling.
inline constexpr HeaderTag<CallId, Headers::CallID, false> h_CallID{};

} // namespace resip
