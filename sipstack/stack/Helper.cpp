#include "sipstack/stack/Helper.h"

#include <algorithm>
#include <array>

#include "sipstack/rutil/Random.h"
#include "sipstack/stack/DigestAuth.h"

namespace resip
{

namespace
{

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
};

const Data& reasonText(std::size_t index)
{
   // Built once, so callers can keep the reference.
   static const auto table = [] {
      std::array<Data, std::size(kReasons)> out;
      for (std::size_t i = 0; i < out.size(); ++i)
      {
         out[i] = Data(kReasons[i].text);
      }
      return out;
   }();
   return table[index];
}

} // namespace

const Data& Helper::branchMagicCookie()
{
   static const Data cookie("z9hG4bK");
   return cookie;
}

Data Helper::computeUniqueBranch()
{
   return branchMagicCookie() + Random::getRandomHex(8);
}

Data Helper::computeTag(int numBytes)
{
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

Data Helper::makeResponseMD5WithA1(const Data& a1, const Data& method, const Data& digestUri,
                                   const Data& nonce, const Data& qop, const Data& cnonce,
                                   const Data& cnonceCount, const Data& entityBody)
{
   return DigestAuth::makeResponseWithA1(a1, method, digestUri, nonce, qop, cnonce, cnonceCount,
                                         entityBody);
}

} // namespace resip
