#pragma once
// Header tags: `msg.header(h_To)` gives the To value, `msg.header(h_Vias)`
// the list of Via values. Single-valued headers are h_X, headers that may
// carry several values are plural (h_Vias, h_Contacts, h_Routes, ...). The
// start lines have tags of their own (h_RequestLine, h_StatusLine).
//
// Threads: constants; any thread.

#include "sipstack/stack/Headers.h"

namespace resip
{

// The categories the tags name (each defined in its own header).
class Auth;
class CallId;
class CSeqCategory;
class GenericUri;
class Mime;
class NameAddr;
class RAckCategory;
class RequestLine;
class StatusLine;
class StringCategory;
class Token;
class UInt32Category;
class Via;
class WarningCategory;

template <class T, Headers::Type TYPE, bool MULTI>
struct HeaderTag
{
   using Type = T;
   static constexpr Headers::Type typeNum = TYPE;
   static constexpr bool isMulti = MULTI;
   const Data& getName() const { return Headers::getHeaderName(TYPE); }
};

struct RequestLineTag
{
};
struct StatusLineTag
{
};
inline constexpr RequestLineTag h_RequestLine{};
inline constexpr StatusLineTag h_StatusLine{};

#define RESIP_SINGLE(tag_, cat_, type_) inline constexpr HeaderTag<cat_, Headers::type_, false> tag_{};
#define RESIP_MULTI(tag_, cat_, type_) inline constexpr HeaderTag<cat_, Headers::type_, true> tag_{};

RESIP_MULTI(h_Accepts, Mime, Accept)
RESIP_MULTI(h_AcceptEncodings, Token, AcceptEncoding)
RESIP_MULTI(h_AcceptLanguages, Token, AcceptLanguage)
RESIP_MULTI(h_AlertInfos, GenericUri, AlertInfo)
RESIP_MULTI(h_Allows, Token, Allow)
RESIP_MULTI(h_AllowEvents, Token, AllowEvents)
RESIP_SINGLE(h_AnswerMode, Token, AnswerMode)
RESIP_SINGLE(h_AuthenticationInfo, Auth, AuthenticationInfo)
RESIP_MULTI(h_Authorizations, Auth, Authorization)
RESIP_SINGLE(h_CallId, CallId, CallID)
RESIP_SINGLE(h_CallID, CallId, CallID)
RESIP_MULTI(h_CallInfos, GenericUri, CallInfo)
RESIP_MULTI(h_Contacts, NameAddr, Contact)
RESIP_SINGLE(h_ContentDisposition, Token, ContentDisposition)
RESIP_MULTI(h_ContentEncodings, Token, ContentEncoding)
RESIP_SINGLE(h_ContentId, StringCategory, ContentId)
RESIP_MULTI(h_ContentLanguages, Token, ContentLanguage)
RESIP_SINGLE(h_ContentLength, UInt32Category, ContentLength)
RESIP_SINGLE(h_ContentTransferEncoding, Token, ContentTransferEncoding)
RESIP_SINGLE(h_ContentType, Mime, ContentType)
RESIP_SINGLE(h_CSeq, CSeqCategory, CSeq)
RESIP_SINGLE(h_Date, StringCategory, Date)
RESIP_MULTI(h_ErrorInfos, GenericUri, ErrorInfo)
RESIP_SINGLE(h_Event, Token, Event)
RESIP_SINGLE(h_Expires, UInt32Category, Expires)
RESIP_SINGLE(h_From, NameAddr, From)
RESIP_MULTI(h_InReplyTos, CallId, InReplyTo)
RESIP_SINGLE(h_MaxForwards, UInt32Category, MaxForwards)
RESIP_SINGLE(h_MIMEVersion, Token, MIMEVersion)
RESIP_SINGLE(h_MinExpires, UInt32Category, MinExpires)
RESIP_SINGLE(h_MinSE, UInt32Category, MinSE)
RESIP_SINGLE(h_Organization, StringCategory, Organization)
RESIP_MULTI(h_PAssertedIdentities, NameAddr, PAssertedIdentity)
RESIP_MULTI(h_PPreferredIdentities, NameAddr, PPreferredIdentity)
RESIP_MULTI(h_Paths, NameAddr, Path)
RESIP_SINGLE(h_Priority, Token, Priority)
RESIP_SINGLE(h_Privacy, StringCategory, Privacy)
RESIP_SINGLE(h_PrivAnswerMode, Token, PrivAnswerMode)
RESIP_MULTI(h_ProxyAuthenticates, Auth, ProxyAuthenticate)
RESIP_MULTI(h_ProxyAuthorizations, Auth, ProxyAuthorization)
RESIP_MULTI(h_ProxyRequires, Token, ProxyRequire)
RESIP_SINGLE(h_RAck, RAckCategory, RAck)
RESIP_MULTI(h_Reasons, Token, Reason)
RESIP_MULTI(h_RecordRoutes, NameAddr, RecordRoute)
RESIP_SINGLE(h_ReferSub, Token, ReferSub)
RESIP_SINGLE(h_ReferTo, NameAddr, ReferTo)
RESIP_SINGLE(h_ReferredBy, NameAddr, ReferredBy)
RESIP_SINGLE(h_Replaces, CallId, Replaces)
RESIP_SINGLE(h_ReplyTo, NameAddr, ReplyTo)
RESIP_MULTI(h_Requires, Token, Require)
RESIP_SINGLE(h_RetryAfter, UInt32Category, RetryAfter)
RESIP_MULTI(h_Routes, NameAddr, Route)
RESIP_SINGLE(h_RSeq, UInt32Category, RSeq)
RESIP_SINGLE(h_Server, StringCategory, Server)
RESIP_MULTI(h_ServiceRoutes, NameAddr, ServiceRoute)
RESIP_SINGLE(h_SessionExpires, UInt32Category, SessionExpires)
RESIP_SINGLE(h_SIPETag, Token, SIPETag)
RESIP_SINGLE(h_SIPIfMatch, Token, SIPIfMatch)
RESIP_SINGLE(h_Subject, StringCategory, Subject)
RESIP_SINGLE(h_SubscriptionState, Token, SubscriptionState)
RESIP_MULTI(h_Supporteds, Token, Supported)
RESIP_SINGLE(h_TargetDialog, CallId, TargetDialog)
RESIP_SINGLE(h_Timestamp, StringCategory, Timestamp)
RESIP_SINGLE(h_To, NameAddr, To)
RESIP_MULTI(h_Unsupporteds, Token, Unsupported)
RESIP_SINGLE(h_UserAgent, StringCategory, UserAgent)
RESIP_MULTI(h_Vias, Via, Via)
RESIP_MULTI(h_Warnings, WarningCategory, Warning)
RESIP_MULTI(h_WWWAuthenticates, Auth, WWWAuthenticate)

#undef RESIP_SINGLE
#undef RESIP_MULTI

} // namespace resip
