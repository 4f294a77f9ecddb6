#pragma once
// resip::Helper: the building blocks user agents need around a SIP message:
// identifiers (tags, branches, Call-IDs), reason phrases, and digest
// authentication on top of DigestAuth.
//
// Threads: stateless; any thread may call it. The messages passed in belong
// to the caller's thread.

#include "sipstack/rutil/Data.h"

namespace resip
{

class Helper
{
public:
   // Random bytes in a tag (hex doubles it): 32 bits as RFC 3261 asks for at least.
   static constexpr int tagSize = 4;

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
};

} // namespace resip
