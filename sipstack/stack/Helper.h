#pragma once
// resip::Helper: the building blocks user agents need around a SIP message:
// identifiers (tags, branches, Call-IDs), reason phrases, requests and
// responses built by the RFC 3261 copying rules (responses, CANCEL, the ACK
// of a failed INVITE), and digest authentication on top of DigestAuth
// (answering a challenge, challenging, checking credentials).
//
// Message builders read headers of the messages given; a header that cannot
// be parsed raises ParseException, which callers inside the stack catch.
//
// Threads: stateless; any thread may call it. The messages passed in belong
// to the caller's thread.

#include <memory>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/Auth.h"
#include "sipstack/stack/MethodTypes.h"
#include "sipstack/stack/NameAddr.h"
#include "sipstack/stack/SipMessage.h"

namespace resip
{

class Helper
{
public:
   // Random bytes in a tag (hex doubles it): 32 bits as RFC 3261 asks for at least.
   static constexpr int tagSize = 4;
   // Max-Forwards of every request built here.
   static constexpr std::uint32_t maxForwards = 70;

   // The Via branch magic cookie every RFC 3261 branch starts with.
   static const Data& branchMagicCookie();  // "z9hG4bK"

   // "z9hG4bK" followed by 16 random hex digits.
   static Data computeUniqueBranch();
   // numBytes random bytes as lower-case hex; at least one byte.
   static Data computeTag(int numBytes = tagSize);
   // 32 random hex digits: unique without naming the host.
   static Data computeCallId();
   // A client nonce for digest answers (16 random hex digits).
   static Data computeCnonce();

   // The RFC 3261 reason phrase of a status code (with the common extension
   // codes); empty for a code without one.
   static const Data& getResponseCodeReason(int responseCode);

   // ---- requests ----
   // A new out-of-dialog request: Request-URI and To from target (the URI's
   // embedded headers and any To tag left out), From with a new tag unless
   // it has one, a new Call-ID, CSeq 1, Max-Forwards 70, one Via with a new
   // branch (sent-by is the transport's to fill), and Contact when given.
   static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from,
                                                  const NameAddr& contact, MethodTypes method);
   static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from,
                                                  MethodTypes method);

   // CANCEL for a request (RFC 3261 section 9.1): the same Request-URI,
   // Call-ID, From, To and CSeq number, method CANCEL, only the top Via, the
   // request's Route headers.
   static std::unique_ptr<SipMessage> makeCancel(const SipMessage& request);

   // The ACK of an INVITE that got a non-2xx final response (section
   // 17.1.1.3): the INVITE's Request-URI, Call-ID, From, top Via and Route
   // headers, the response's To (with its tag), CSeq number of the INVITE
   // with method ACK.
   static std::unique_ptr<SipMessage> makeFailureAck(const SipMessage& request,
                                                     const SipMessage& response);

   // ---- responses (section 8.2.6) ----
   // response becomes a new response to request: every Via in order, From,
   // To (a new tag added when the request's To has none, except for 100),
   // Call-ID, CSeq; Record-Route for 101..299 answers to requests that
   // create dialogs; Contact only when given. An empty reason takes the
   // code's phrase. Headers the request lacks are left out.
   static void makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                            const Data& reason = Data::Empty);
   static void makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                            const NameAddr& contact, const Data& reason = Data::Empty);
   static std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int responseCode,
                                                   const Data& reason = Data::Empty);
   static std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int responseCode,
                                                   const NameAddr& contact,
                                                   const Data& reason = Data::Empty);

   // ---- digest, text level ----
   // RFC 2617 request-digest with the MD5 algorithm. qop empty: the
   // RFC 2069 form; qop "auth" / "auth-int" use cnonce and nonceCount (the
   // eight hex digits); auth-int hashes entityBody.
   static Data makeResponseMD5(const Data& username, const Data& password, const Data& realm,
                               const Data& method, const Data& digestUri, const Data& nonce,
                               const Data& qop = Data::Empty, const Data& cnonce = Data::Empty,
                               const Data& cnonceCount = Data::Empty,
                               const Data& entityBody = Data::Empty);
   // The same from a precomputed hex A1 = H(username:realm:password).
   static Data makeResponseMD5WithA1(const Data& a1, const Data& method, const Data& digestUri,
                                     const Data& nonce, const Data& qop = Data::Empty,
                                     const Data& cnonce = Data::Empty,
                                     const Data& cnonceCount = Data::Empty,
                                     const Data& entityBody = Data::Empty);

   // ---- digest, client side ----
   // Whether a WWW-/Proxy-Authenticate value is a Digest challenge this
   // code can answer (scheme Digest, realm and nonce present, algorithm
   // absent, MD5 or MD5-sess).
   static bool isUsableChallenge(const Auth& challenge);
   // The Authorization value answering one challenge for request: username,
   // realm, nonce, uri (the Request-URI), response, and as the challenge
   // asks algorithm, opaque, and qop ("auth" preferred, else "auth-int" over
   // the request's body) with cnonce and nc = nonceCount. password may be
   // the hex A1 instead (passwordIsA1). False, with a log line, when the
   // challenge is not usable.
   static bool makeChallengeResponseAuth(const SipMessage& request, const Auth& challenge,
                                         const Data& username, const Data& password,
                                         bool passwordIsA1, const Data& cnonce,
                                         std::uint32_t nonceCount, Auth& credential);
   // Answers every usable challenge of a 401/407: WWW-Authenticate gives
   // Authorization, Proxy-Authenticate gives Proxy-Authorization; a
   // credential of the request for the same realm is replaced. nonceCount
   // is advanced once per call that answers with qop, before use (so the
   // first answer carries nc=00000001); it counts requests sent on one
   // nonce, so the caller sets it back to 0 when a challenge brings a new
   // nonce. True when a credential was added.
   static bool addAuthorization(SipMessage& request, const SipMessage& challenge,
                                const Data& username, const Data& password, const Data& cnonce,
                                std::uint32_t& nonceCount, bool passwordIsA1 = false);

   // ---- digest, server side ----
   // A 401 with WWW-Authenticate (407 with Proxy-Authenticate when proxy):
   // Digest realm, a fresh self-checking nonce, algorithm=MD5, with useAuth
   // qop="auth" (qop="auth,auth-int" with useAuthInt as well), stale=true
   // when asked.
   static std::unique_ptr<SipMessage> makeChallenge(const SipMessage& request, const Data& realm,
                                                    bool useAuth = true, bool stale = false,
                                                    bool proxy = false, bool useAuthInt = false);

   enum AuthResult
   {
      Failed = 1,     // no credential for the realm, a nonce not ours, a wrong digest
      Authenticated,
      Expired,        // right credential on a nonce older than expiresDelta: challenge stale
      BadlyFormed     // a credential for the realm that misses or garbles what it needs
   };
   // Checks the request's Authorization (Proxy-Authorization when proxy)
   // for realm against the password. expiresDelta: maximum nonce age in
   // seconds, 0 for any age.
   static AuthResult authenticateRequest(const SipMessage& request, const Data& realm,
                                         const Data& password, int expiresDelta = 0,
                                         bool proxy = false);
   // The same with the hex A1 instead of the password.
   static AuthResult authenticateRequestWithA1(const SipMessage& request, const Data& realm,
                                               const Data& a1, int expiresDelta = 0,
                                               bool proxy = false);
};

} // namespace resip
