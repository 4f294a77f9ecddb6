#pragma once
// HTTP digest arithmetic for SIP authentication (RFC 2617 as used by RFC 3261
// section 22): the A1 and A2 hashes, the request-digest with and without qop,
// the nonce-count text, and the self-checking nonces a server hands out.
// Everything works on text; the message-level steps (reading a challenge,
// building Authorization, checking a request) are in Helper.
//
// Threads: stateless apart from a process-wide nonce secret created once
// under the static-initialisation lock; any thread may call it.

#include <cstdint>

#include "sipstack/rutil/Data.h"

namespace resip
{

class DigestAuth
{
public:
   // The qop values a challenge may offer.
   static const Data qopAuth;     // "auth"
   static const Data qopAuthInt;  // "auth-int"
   static const Data algorithmMD5;     // "MD5"
   static const Data algorithmMD5Sess; // "MD5-sess"

   // H(user ":" realm ":" password), lower-case hex.
   static Data makeA1(const Data& user, const Data& realm, const Data& password);
   // For MD5-sess: H(H(user:realm:password) ":" nonce ":" cnonce) from the
   // hex form of the inner hash.
   static Data makeSessionA1(const Data& a1Hex, const Data& nonce, const Data& cnonce);

   // H(method ":" digestUri), or with qop=auth-int
   // H(method ":" digestUri ":" H(entityBody)).
   static Data makeA2(const Data& method, const Data& digestUri, const Data& qop,
                      const Data& entityBody = Data::Empty);

   // The request-digest from a hex A1. Without qop (RFC 2069 compatibility):
   // H(A1 ":" nonce ":" A2); with qop "auth" or "auth-int":
   // H(A1 ":" nonce ":" nc ":" cnonce ":" qop ":" A2).
   static Data makeResponseWithA1(const Data& a1Hex, const Data& method, const Data& digestUri,
                                  const Data& nonce, const Data& qop = Data::Empty,
                                  const Data& cnonce = Data::Empty,
                                  const Data& nonceCount = Data::Empty,
                                  const Data& entityBody = Data::Empty);

   // The same from user, realm and password (plain MD5 algorithm).
   static Data makeResponse(const Data& user, const Data& password, const Data& realm,
                            const Data& method, const Data& digestUri, const Data& nonce,
                            const Data& qop = Data::Empty, const Data& cnonce = Data::Empty,
                            const Data& nonceCount = Data::Empty,
                            const Data& entityBody = Data::Empty);

   // Compares two hex digests ignoring case, in a time that does not
   // depend on where they differ.
   static bool sameDigest(const Data& a, const Data& b);

   // nc as exactly eight lower-case hex digits ("00000001").
   static Data nonceCountText(std::uint32_t count);

   // Picks the qop a client answers with from a challenge's qop-options text
   // ("auth", "auth,auth-int", quoted or not, any blanks): "auth" when
   // offered, else "auth-int", else empty (no known option, answer without qop).
   static Data chooseQop(const Data& qopOptions);

   // ---- server nonces ----
   // "<seconds>:<hex>" where hex is H(seconds ":" realm ":" secret); the
   // secret is random per process, so a nonce cannot be forged and a server
   // can check one without keeping state.
   static Data makeNonce(const Data& realm, std::uint64_t nowSeconds);

   enum class NonceCheck
   {
      Valid,
      Stale,   // ours, but older than the allowed age (or from the future)
      Invalid  // not one of ours for this realm
   };
   // maxAgeSeconds 0 accepts any age.
   static NonceCheck checkNonce(const Data& nonce, const Data& realm, std::uint64_t nowSeconds,
                                std::uint64_t maxAgeSeconds);
};

} // namespace resip
