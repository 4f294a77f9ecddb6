/*
 * Builds SIP requests and responses by copying headers from the messages given, and makes and
 * checks digest credentials. Requests start either from scratch or from an earlier request through
 * makeRequestLike, and the response builders all end in one makeResponse that fills a cleared
 * message. On the client side addAuthorization filters the challenges, has each usable one
 * answered and stores the result in the request. On the server side makeChallenge issues a nonce
 * that checkCredential later verifies, so both must use the same realm and the same clock unit.
 * The only shared state is constant text built on first use.
 */
#include "sipstack/stack/Helper.h"

#include <algorithm>
#include <array>
#include <sstream>

#include "sipstack/rutil/Random.h"
#include "sipstack/rutil/Time.h"
#include "sipstack/stack/CSeqCategory.h"
#include "sipstack/stack/CallId.h"
#include "sipstack/stack/DigestAuth.h"
#include "sipstack/stack/RequestLine.h"
#include "sipstack/stack/StatusLine.h"
#include "sipstack/stack/UInt32Category.h"
#include "sipstack/stack/Uri.h"
#include "sipstack/stack/Via.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

// One row of kReasons. The position of a row also serves as the index into the Data table of
// reasonText.
struct ReasonEntry
{
   int code;
   const char* text;
};

// Sorted by code for the binary search below.
constexpr ReasonEntry kReasons[] = {
   {100, "Trying"},
   {180, "Ringing"},
   {181, "Call Is Being Forwarded"},
   {182, "Queued"},
   {183, "Session Progress"},
   {199, "Early Dialog Terminated"},
   {200, "OK"},
   {202, "Accepted"},
   {204, "No Notification"},
   {300, "Multiple Choices"},
   {301, "Moved Permanently"},
   {302, "Moved Temporarily"},
   {305, "Use Proxy"},
   {380, "Alternative Service"},
   {400, "Bad Request"},
   {401, "Unauthorized"},
   {402, "Payment Required"},
   {403, "Forbidden"},
   {404, "Not Found"},
   {405, "Method Not Allowed"},
   {406, "Not Acceptable"},
   {407, "Proxy Authentication Required"},
   {408, "Request Timeout"},
   {410, "Gone"},
   {412, "Conditional Request Failed"},
   {413, "Request Entity Too Large"},
   {414, "Request-URI Too Long"},
   {415, "Unsupported Media Type"},
   {416, "Unsupported URI Scheme"},
   {417, "Unknown Resource-Priority"},
   {420, "Bad Extension"},
   {421, "Extension Required"},
   {422, "Session Interval Too Small"},
   {423, "Interval Too Brief"},
   {428, "Use Identity Header"},
   {429, "Provide Referrer Identity"},
   {430, "Flow Failed"},
   {433, "Anonymity Disallowed"},
   {436, "Bad Identity-Info"},
   {437, "Unsupported Certificate"},
   {438, "Invalid Identity Header"},
   {439, "First Hop Lacks Outbound Support"},
   {440, "Max-Breadth Exceeded"},
   {469, "Bad Info Package"},
   {470, "Consent Needed"},
   {480, "Temporarily Unavailable"},
   {481, "Call/Transaction Does Not Exist"},
   {482, "Loop Detected"},
   {483, "Too Many Hops"},
   {484, "Address Incomplete"},
   {485, "Ambiguous"},
   {486, "Busy Here"},
   {487, "Request Terminated"},
   {488, "Not Acceptable Here"},
   {489, "Bad Event"},
   {491, "Request Pending"},
   {493, "Undecipherable"},
   {494, "Security Agreement Required"},
   {500, "Server Internal Error"},
   {501, "Not Implemented"},
   {502, "Bad Gateway"},
   {503, "Service Unavailable"},
   {504, "Server Time-out"},
   {505, "Version Not Supported"},
   {513, "Message Too Large"},
   {580, "Precondition Failure"},
   {600, "Busy Everywhere"},
   {603, "Decline"},
   {604, "Does Not Exist Anywhere"},
   {606, "Not Acceptable"},
   {607, "Unwanted"},
   {608, "Rejected"},
};

// Turns a row number of kReasons into a lasting Data reference. The index is not checked, so it
// must come from a successful search, as in getResponseCodeReason.
const Data& reasonText(std::size_t index)
{
   // Built once, so callers can keep the reference.
   static const auto table = [] {
      // Sized from kReasons and filled in the same order, so a new reason needs only its row
      // there, put in at its sorted place.
      std::array<Data, std::size(kReasons)> out;
      for (std::size_t i = 0; i < out.size(); ++i)
      {
         out[i] = Data(kReasons[i].text);
      }
      return out;
   }();
   return table[index];
}

// Gives the wire text of a header value or URI. The digest answer needs it because the hash is
// taken over text, not over the parsed form.
Data encoded(const ParserCategory& category)
{
   std::ostringstream os;
   category.encode(os);
   return Data(os.str());
}

// The method as text for the digest hash. An extension method has no entry among the known types,
// so its name is taken from the request line itself. The reference may point into the request and
// must not outlive it.
const Data& methodName(const SipMessage& request)
{
   const RequestLine& line = request.header(h_RequestLine);
   return line.method() == UNKNOWN ? line.unknownMethodName() : getMethodName(line.method());
}

// Requests whose answers may create a dialog (RFC 3261, 3265/6665, 3515).
bool createsDialog(MethodTypes method)
{
   return method == INVITE || method == SUBSCRIBE || method == REFER || method == NOTIFY;
}

// Returns a reference into the request, valid as long as its Via list stays unchanged. An empty
// list raises an exception because front() on it would be undefined.
const Via& topVia(const SipMessage& request)
{
   const ParserContainer<Via>& vias = request.header(h_Vias);
   if (vias.empty())
   {
      throw ParseException("request has no Via", __FILE__, __LINE__);
   }
   return vias.front();
}

// A new request on the dialog of an earlier one (CANCEL, failure ACK):
// Request-URI, From, Call-ID, top Via, Route and CSeq number of that request.
std::unique_ptr<SipMessage> makeRequestLike(const SipMessage& request, MethodTypes method)
{
   // To is left unset here because the two callers take it from different messages: makeCancel
   // from the request, makeFailureAck from the response.
   auto msg = std::make_unique<SipMessage>();
   RequestLine line(method);
   line.uri() = request.header(h_RequestLine).uri();
   msg->header(h_RequestLine) = line;
   // Copied with its branch, which is what ties a CANCEL or a failure ACK to the INVITE at the
   // next hop. A new branch would make it look like an unrelated transaction.
   msg->header(h_Vias).push_back(topVia(request));
   msg->header(h_MaxForwards).value() = Helper::maxForwards;
   msg->header(h_From) = request.header(h_From);
   msg->header(h_CallId) = request.header(h_CallId);
   // The number stays and only the method changes: "7 INVITE" gives "7 CANCEL" or "7 ACK".
   msg->header(h_CSeq) = CSeqCategory(method, request.header(h_CSeq).sequence());
   if (request.exists(h_Routes))
   {
      msg->header(h_Routes) = request.header(h_Routes);
   }
   return msg;
}

// Sets a Data-kind parameter and writes it quoted (qop-options must be a
// quoted string, while the same parameter in a credential is a token).
void setQuotedParam(Auth& auth, const Data& value)
{
   // The value is set first so that the parameter exists; the loop then finds the stored object,
   // since the quoting flag sits on DataParameter and not on the text.
   auth.param(p_qop) = value;
   for (const auto& p : auth.getParameters())
   {
      if (p->getType() == ParameterTypes::qop)
      {
         if (auto* d = dynamic_cast<DataParameter*>(p.get()))
         {
            d->setQuoted(true);
         }
      }
   }
}

// Scheme names ignore case, so "digest" and "DIGEST" pass as well.
bool isDigestScheme(const Auth& auth)
{
   return auth.scheme().isEqualNoCase("Digest");
}

// A missing algorithm means MD5 in RFC 2617, so it counts as known. When this returns false the
// parameter therefore exists and can be read for a log line.
bool isKnownAlgorithm(const Auth& auth)
{
   if (!auth.exists(p_algorithm))
   {
      return true;
   }
   const Data& algorithm = auth.param(p_algorithm);
   return algorithm.isEqualNoCase(DigestAuth::algorithmMD5) ||
          algorithm.isEqualNoCase(DigestAuth::algorithmMD5Sess);
}

bool isSessionAlgorithm(const Auth& auth)
{
   return auth.exists(p_algorithm) && auth.param(p_algorithm).isEqualNoCase(DigestAuth::algorithmMD5Sess);
}

// Empty text passes, so the caller has to check the length itself, as the nc test in
// checkCredential does.
bool isLowerOrUpperHex(const Data& text)
{
   for (char c : text.view())
   {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex)
      {
         return false;
      }
   }
   return true;
}

// The clock counts microseconds: 2500000 becomes 2. makeChallenge stamps nonces with this value
// and checkCredential compares against it, so a change of unit must reach both.
std::uint64_t nowSeconds()
{
   return ResipClock::getSystemTime() / 1000000u;
}

// Checks one credential in a fixed order: required fields, algorithm, qop with its companions,
// nonce, digest, and last the age of the nonce. The secret is a password or, with secretIsA1, the
// hex A1. Reading a broken parameter may raise an exception, which authenticate turns into
// BadlyFormed.
Helper::AuthResult checkCredential(const SipMessage& request, const Auth& cred, const Data& realm,
                                   const Data& secret, bool secretIsA1, int expiresDelta)
{
   if (!cred.exists(p_username) || !cred.exists(p_nonce) || !cred.exists(p_uri) ||
       !cred.exists(p_response))
   {
      DebugLog(<< "credential for realm " << realm << " misses username, nonce, uri or response");
      return Helper::BadlyFormed;
   }
   if (!isKnownAlgorithm(cred))
   {
      DebugLog(<< "credential uses an unknown algorithm: " << cred.param(p_algorithm));
      return Helper::Failed;
   }
   Data qop;
   Data cnonce;
   Data nc;
   if (cred.exists(p_qop))
   {
      qop = cred.param(p_qop);
      if (!qop.isEqualNoCase(DigestAuth::qopAuth) && !qop.isEqualNoCase(DigestAuth::qopAuthInt))
      {
         DebugLog(<< "credential has an unknown qop: " << qop);
         return Helper::BadlyFormed;
      }
      // The choice of the body below compares exactly with qopAuthInt, so "AUTH-INT" has to become
      // "auth-int" first.
      qop.lowercase();
      if (!cred.exists(p_cnonce) || !cred.exists(p_nc))
      {
         DebugLog(<< "credential with qop misses cnonce or nc");
         return Helper::BadlyFormed;
      }
      cnonce = cred.param(p_cnonce).unescaped();
      nc = cred.param(p_nc);
      // nc must be exactly eight hex digits: "00000001" passes, "1" fails on its length and
      // "0000000g" on its last character.
      if (nc.size() != 8 || !isLowerOrUpperHex(nc))
      {
         DebugLog(<< "credential has a bad nc: " << nc);
         return Helper::BadlyFormed;
      }
   }
   else if (isSessionAlgorithm(cred))
   {
      // Without qop a cnonce is normally not needed, but MD5-sess mixes it into A1. In this branch
      // nc and qop stay empty.
      if (!cred.exists(p_cnonce))
      {
         return Helper::BadlyFormed;
      }
      cnonce = cred.param(p_cnonce).unescaped();
   }

   // The hash covers the text without the backslash escapes of the quoted string, so they are
   // undone before anything is computed.
   const Data username = cred.param(p_username).unescaped();
   const Data nonce = cred.param(p_nonce).unescaped();
   const Data digestUri = cred.param(p_uri).unescaped();
   // Hex digits may arrive in upper case, so they are brought to lower case before the comparison.
   Data given = cred.param(p_response);
   given.lowercase();

   // A negative expiresDelta is raised to 0 before the cast; otherwise -1 would become a huge
   // unsigned age limit.
   const DigestAuth::NonceCheck nonceState = DigestAuth::checkNonce(
      nonce, realm, nowSeconds(), static_cast<std::uint64_t>(std::max(expiresDelta, 0)));
   // Only Invalid ends the check here. Stale is held back until the digest has been compared, so
   // that a wrong password on an old nonce gives Failed and not Expired.
   if (nonceState == DigestAuth::NonceCheck::Invalid)
   {
      DebugLog(<< "credential of " << username << " carries a nonce that is not ours");
      return Helper::Failed;
   }

   // MD5-sess starts from the ordinary A1 and hashes it again with nonce and cnonce, so a stored
   // A1 serves both algorithms.
   Data a1 = secretIsA1 ? secret : DigestAuth::makeA1(username, realm, secret);
   if (isSessionAlgorithm(cred))
   {
      a1 = DigestAuth::makeSessionA1(a1, nonce, cnonce);
   }
   // The body enters the hash only for auth-int; otherwise empty text is passed.
   const Data expected = DigestAuth::makeResponseWithA1(
      a1, methodName(request), digestUri, nonce, qop, cnonce, nc,
      qop == DigestAuth::qopAuthInt ? request.getBodyData() : Data::Empty);
   if (!DigestAuth::sameDigest(expected, given))
   {
      DebugLog(<< "wrong digest from " << username << " for realm " << realm);
      return Helper::Failed;
   }
   // Reached only with a matching digest, so Expired tells the caller that the secret was right
   // and a new challenge with stale set is enough.
   if (nonceState == DigestAuth::NonceCheck::Stale)
   {
      DebugLog(<< "right digest from " << username << " on a stale nonce");
      return Helper::Expired;
   }
   return Helper::Authenticated;
}

// The first well-formed Digest credential for the realm decides the result, and later ones are not
// looked at. Credentials for other realms or schemes are skipped.
Helper::AuthResult authenticate(const SipMessage& request, const Data& realm, const Data& secret,
                                bool secretIsA1, int expiresDelta, bool proxy)
{
   bool sawMalformed = false;
   try
   {
      const ParserContainer<Auth>& creds =
         proxy ? request.header(h_ProxyAuthorizations) : request.header(h_Authorizations);
      for (const Auth& cred : creds)
      {
         if (!cred.isWellFormed())
         {
            // Remembered rather than returned, since a good credential may follow. It matters only
            // if no credential matches: one broken value alone gives BadlyFormed, an empty list
            // gives Failed.
            sawMalformed = true;
            continue;
         }
         // The realm is compared after removing escapes, because the caller passes it as plain
         // text.
         if (!isDigestScheme(cred) || !cred.exists(p_realm) || cred.param(p_realm).unescaped() != realm)
         {
            continue;
         }
         return checkCredential(request, cred, realm, secret, secretIsA1, expiresDelta);
      }
   }
   catch (const BaseException& e)
   {
      DebugLog(<< "cannot read the credentials: " << e);
      return Helper::BadlyFormed;
   }
   return sawMalformed ? Helper::BadlyFormed : Helper::Failed;
}

} // namespace

const Data& Helper::branchMagicCookie()
{
   static const Data cookie("z9hG4bK");
   return cookie;
}

Data Helper::computeUniqueBranch()
{
   // Eight random bytes give 16 hex digits, so a branch is 7 + 16 = 23 characters long.
   return branchMagicCookie() + Random::getRandomHex(8);
}

Data Helper::computeTag(int numBytes)
{
   // The lower bound is applied before the cast, so 0 or -3 gives one byte, or two digits, instead
   // of a huge count. The default of 4 gives eight digits.
   return Random::getRandomHex(static_cast<unsigned>(std::max(numBytes, 1)));
}

Data Helper::computeCallId()
{
   return Random::getRandomHex(16);
}

Data Helper::computeCnonce()
{
   return Random::getRandomHex(8);
}

// Binary search for the first row whose code is not below the one wanted. For 486 that is the row
// itself; for 409 it is the row of 410, so the codes differ and the result is empty. For 700 it is
// the end, which must be tested before the row is read.
const Data& Helper::getResponseCodeReason(int responseCode)
{
   const auto* begin = std::begin(kReasons);
   const auto* end = std::end(kReasons);
   const auto* it = std::lower_bound(begin, end, responseCode,
                                     [](const ReasonEntry& e, int code) { return e.code < code; });
   if (it == end || it->code != responseCode)
   {
      return Data::Empty;
   }
   return reasonText(static_cast<std::size_t>(it - begin));
}

Data Helper::makeResponseMD5(const Data& username, const Data& password, const Data& realm,
                             const Data& method, const Data& digestUri, const Data& nonce,
                             const Data& qop, const Data& cnonce, const Data& cnonceCount,
                             const Data& entityBody)
{
   return DigestAuth::makeResponse(username, password, realm, method, digestUri, nonce, qop,
                                   cnonce, cnonceCount, entityBody);
}

// Uses a1 as it stands, so for MD5-sess the caller must already have mixed in nonce and cnonce.
Data Helper::makeResponseMD5WithA1(const Data& a1, const Data& method, const Data& digestUri,
                                   const Data& nonce, const Data& qop, const Data& cnonce,
                                   const Data& cnonceCount, const Data& entityBody)
{
   return DigestAuth::makeResponseWithA1(a1, method, digestUri, nonce, qop, cnonce, cnonceCount,
                                         entityBody);
}

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                                const NameAddr& contact, MethodTypes method)
{
   // The overload without a contact does all the work; Contact is added to the finished message.
   auto msg = makeRequest(target, from, method);
   msg->header(h_Contacts).push_back(contact);
   return msg;
}

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                                MethodTypes method)
{
   auto msg = std::make_unique<SipMessage>();
   RequestLine line(method);
   line.uri() = target.uri();
   // Headers embedded in a target URI are not allowed in a Request-URI.
   line.uri().removeEmbedded();
   msg->header(h_RequestLine) = line;

   // Works on a copy, so target keeps its tag. A To tag would mark the request as part of an
   // existing dialog, so it is taken off.
   NameAddr to(target);
   if (to.exists(p_tag))
   {
      to.remove(p_tag);
   }
   msg->header(h_To) = to;

   // A tag already present is kept, which lets the caller choose the local tag; only an untagged
   // From gets a random one.
   NameAddr fromValue(from);
   if (!fromValue.exists(p_tag))
   {
      fromValue.param(p_tag) = computeTag();
   }
   msg->header(h_From) = fromValue;

   msg->header(h_CallId).value() = computeCallId();
   msg->header(h_CSeq) = CSeqCategory(method, 1);
   msg->header(h_MaxForwards).value() = maxForwards;

   Via via;
   // The branch is new for each request, unlike in makeRequestLike, because this one starts its
   // own transaction.
   via.param(p_branch) = computeUniqueBranch();
   msg->header(h_Vias).push_back(via);
   return msg;
}

std::unique_ptr<SipMessage> Helper::makeCancel(const SipMessage& request)
{
   auto cancel = makeRequestLike(request, CANCEL);
   // Taken from the request unchanged, so the CANCEL has no To tag if the request had none.
   cancel->header(h_To) = request.header(h_To);
   return cancel;
}

std::unique_ptr<SipMessage> Helper::makeFailureAck(const SipMessage& request,
                                                   const SipMessage& response)
{
   auto ack = makeRequestLike(request, ACK);
   // Taken from the response, since that is where the far end has put its tag.
   ack->header(h_To) = response.header(h_To);
   return ack;
}

void Helper::makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                          const Data& reason)
{
   // Clears the target before anything is copied, so response and request must be different
   // objects; passing the same one would wipe the headers to be copied.
   response = SipMessage();
   // With an empty reason, 486 gets "Busy Here", while a code outside the table, such as 299,
   // keeps an empty phrase.
   response.header(h_StatusLine) =
      StatusLine(responseCode, reason.empty() ? getResponseCodeReason(responseCode) : reason);
   if (request.exists(h_Vias))
   {
      // The whole list is copied in order, because the response finds its way back hop by hop
      // along it.
      response.header(h_Vias) = request.header(h_Vias);
   }
   if (request.exists(h_From))
   {
      response.header(h_From) = request.header(h_From);
   }
   if (request.exists(h_To))
   {
      // The reference is to the copy in the response, so the tag never reaches the request. Each
      // call draws a new tag: a 180 and a 200 built separately from one untagged request carry
      // different ones.
      NameAddr& to = (response.header(h_To) = request.header(h_To));
      if (responseCode > 100 && !to.exists(p_tag))
      {
         to.param(p_tag) = computeTag();
      }
   }
   if (request.exists(h_CallId))
   {
      response.header(h_CallId) = request.header(h_CallId);
   }
   if (request.exists(h_CSeq))
   {
      response.header(h_CSeq) = request.header(h_CSeq);
   }
   // isRequest is tested before the request line is read. A 183 to an INVITE passes this test,
   // while a 486 to it or a 200 to a BYE does not.
   if (responseCode > 100 && responseCode < 300 && request.isRequest() &&
       createsDialog(request.header(h_RequestLine).method()) && request.exists(h_RecordRoutes))
   {
      response.header(h_RecordRoutes) = request.header(h_RecordRoutes);
   }
}

void Helper::makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                          const NameAddr& contact, const Data& reason)
{
   makeResponse(response, request, responseCode, reason);
   // Has to come after the call above, which starts by clearing the response.
   response.header(h_Contacts).push_back(contact);
}

std::unique_ptr<SipMessage> Helper::makeResponse(const SipMessage& request, int responseCode,
                                                 const Data& reason)
{
   auto response = std::make_unique<SipMessage>();
   makeResponse(*response, request, responseCode, reason);
   return response;
}

std::unique_ptr<SipMessage> Helper::makeResponse(const SipMessage& request, int responseCode,
                                                 const NameAddr& contact, const Data& reason)
{
   auto response = std::make_unique<SipMessage>();
   makeResponse(*response, request, responseCode, contact, reason);
   return response;
}

// Tests a challenge without changing anything. An exception from a parameter that cannot be parsed
// counts as unusable, so one broken challenge does not stop the loop in addAuthorization.
bool Helper::isUsableChallenge(const Auth& challenge)
{
   try
   {
      if (!isDigestScheme(challenge) || !challenge.exists(p_realm) || !challenge.exists(p_nonce) ||
          !isKnownAlgorithm(challenge))
      {
         return false;
      }
      // Offered qop values none of which we speak: answering without qop
      // would be refused anyway.
      return !challenge.exists(p_qop) || !DigestAuth::chooseQop(challenge.param(p_qop)).empty();
   }
   catch (const BaseException&)
   {
      return false;
   }
}

// The request should be final before this is called: its method and Request-URI go into the hash,
// and with auth-int its body too. On false the credential is left as it was.
bool Helper::makeChallengeResponseAuth(const SipMessage& request, const Auth& challenge,
                                       const Data& username, const Data& password,
                                       bool passwordIsA1, const Data& cnonce,
                                       std::uint32_t nonceCount, Auth& credential)
{
   if (!isUsableChallenge(challenge))
   {
      WarningLog(<< "cannot answer the challenge: " << challenge);
      return false;
   }
   // Both forms are needed: the escaped text goes back exactly as the challenge had it, and the
   // unescaped text goes into the hash.
   const Data& realmText = challenge.param(p_realm);
   const Data& nonceText = challenge.param(p_nonce);
   const Data realm = realmText.unescaped();
   const Data nonce = nonceText.unescaped();
   const Data qop = challenge.exists(p_qop) ? DigestAuth::chooseQop(challenge.param(p_qop)) : Data();
   const Data digestUri = encoded(request.header(h_RequestLine).uri());
   // The count becomes eight hex digits, 1 giving "00000001".
   const Data nc = DigestAuth::nonceCountText(nonceCount);
   const bool session = isSessionAlgorithm(challenge);

   Data a1 = passwordIsA1 ? password : DigestAuth::makeA1(username, realm, password);
   if (session)
   {
      a1 = DigestAuth::makeSessionA1(a1, nonce, cnonce);
   }
   const Data response = DigestAuth::makeResponseWithA1(
      a1, methodName(request), digestUri, nonce, qop, cnonce, nc,
      qop == DigestAuth::qopAuthInt ? request.getBodyData() : Data::Empty);

   credential = Auth();
   credential.scheme() = "Digest";
   credential.param(p_username) = username.escaped();
   credential.param(p_realm) = realmText;
   credential.param(p_nonce) = nonceText;
   credential.param(p_uri) = digestUri.escaped();
   credential.param(p_response) = response;
   if (challenge.exists(p_algorithm))
   {
      credential.param(p_algorithm) = challenge.param(p_algorithm);
   }
   // MD5-sess needs the cnonce even without qop, since the server cannot rebuild A1 without it. nc
   // belongs to qop alone and is added further down.
   if (!qop.empty() || session)
   {
      credential.param(p_cnonce) = cnonce.escaped();
   }
   if (challenge.exists(p_opaque))
   {
      credential.param(p_opaque) = challenge.param(p_opaque);
   }
   if (!qop.empty())
   {
      credential.param(p_qop) = qop;
      credential.param(p_nc) = nc;
   }
   return true;
}

bool Helper::addAuthorization(SipMessage& request, const SipMessage& challenge,
                              const Data& username, const Data& password, const Data& cnonce,
                              std::uint32_t& nonceCount, bool passwordIsA1)
{
   bool added = false;
   // Shared by both passes of the lambda below, so nonceCount rises at most once. With nonceCount
   // at 0, a response holding two qop challenges gives two credentials with nc=00000001 and leaves
   // it at 1.
   bool counted = false;
   auto answer = [&](const ParserContainer<Auth>& challenges, auto targetTag) {
      for (const Auth& ch : challenges)
      {
         // Tested before the counter is touched, so a skipped challenge does not use up a count.
         if (!isUsableChallenge(ch))
         {
            DebugLog(<< "skipping a challenge we cannot answer: " << ch);
            continue;
         }
         if (ch.exists(p_qop) && !counted)
         {
            ++nonceCount;
            counted = true;
         }
         Auth cred;
         if (!makeChallengeResponseAuth(request, ch, username, password, passwordIsA1, cnonce,
                                        nonceCount, cred))
         {
            continue;
         }
         ParserContainer<Auth>& target = request.header(targetTag);
         const Data& realm = ch.param(p_realm);
         // Removes older credentials for this realm before the new one is added. If one response
         // has two usable challenges for the same realm, the later answer therefore replaces the
         // earlier. Realms are compared in their escaped form on both sides.
         for (auto it = target.begin(); it != target.end();)
         {
            if (it->isWellFormed() && it->exists(p_realm) && it->param(p_realm) == realm)
            {
               it = target.erase(it);
            }
            else
            {
               ++it;
            }
         }
         target.push_back(cred);
         added = true;
      }
   };
   // The lambda is generic because the target headers are named by different tags. The status code
   // is not looked at; the headers present decide what is answered.
   answer(challenge.header(h_WWWAuthenticates), h_Authorizations);
   answer(challenge.header(h_ProxyAuthenticates), h_ProxyAuthorizations);
   return added;
}

std::unique_ptr<SipMessage> Helper::makeChallenge(const SipMessage& request, const Data& realm,
                                                  bool useAuth, bool stale, bool proxy,
                                                  bool useAuthInt)
{
   auto response = makeResponse(request, proxy ? 407 : 401);
   Auth challenge;
   challenge.scheme() = "Digest";
   challenge.param(p_realm) = realm.escaped();
   // The nonce is made from the plain realm, not the escaped one, because checkCredential verifies
   // it against the plain realm too.
   challenge.param(p_nonce) = DigestAuth::makeNonce(realm, nowSeconds());
   challenge.param(p_algorithm) = DigestAuth::algorithmMD5;
   if (useAuth || useAuthInt)
   {
      Data options;
      if (useAuth)
      {
         options = DigestAuth::qopAuth;
      }
      if (useAuthInt)
      {
         // With both flags "auth" becomes "auth,auth-int"; with useAuthInt alone there is no
         // leading comma.
         options += options.empty() ? DigestAuth::qopAuthInt : Data(",") + DigestAuth::qopAuthInt;
      }
      setQuotedParam(challenge, options);
   }
   // Meant for a request that came back as Expired: the client can then retry on the new nonce
   // without asking for a password again.
   if (stale)
   {
      challenge.param(p_stale) = "true";
   }
   if (proxy)
   {
      response->header(h_ProxyAuthenticates).push_back(challenge);
   }
   else
   {
      response->header(h_WWWAuthenticates).push_back(challenge);
   }
   return response;
}

Helper::AuthResult Helper::authenticateRequest(const SipMessage& request, const Data& realm,
                                               const Data& password, int expiresDelta, bool proxy)
{
   return authenticate(request, realm, password, false, expiresDelta, proxy);
}

Helper::AuthResult Helper::authenticateRequestWithA1(const SipMessage& request, const Data& realm,
                                                     const Data& a1, int expiresDelta, bool proxy)
{
   // The A1 already contains user name and realm, so it must have been made for the realm passed
   // here; otherwise the digests differ and the result is Failed.
   return authenticate(request, realm, a1, true, expiresDelta, proxy);
}

} // namespace resip
