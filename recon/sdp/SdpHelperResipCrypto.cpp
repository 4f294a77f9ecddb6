// Reading RFC 4568 crypto attributes into the SDP model.
#include "recon/sdp/SdpHelperResip.h"

#include "sipstack/rutil/ParseBuffer.h"

#include <limits>

namespace sdpcontainer
{

using resip::Data;
using resip::ParseBuffer;

namespace
{

// base^exponent, held at the largest 32-bit value instead of wrapping.
std::uint32_t power(std::uint32_t base, std::uint32_t exponent)
{
   // The product is at most this limit before each multiplication and base fits 32 bits, so value
   // stays below 2^64 and cannot wrap before the check. power(2, 20) gives 1048576, and power(2,
   // 32) gives 4294967295 instead of 4294967296.
   const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
   std::uint64_t value = 1;
   for (std::uint32_t i = 0; i < exponent; ++i)
   {
      value *= base;
      if (value > limit) return static_cast<std::uint32_t>(limit);
      // Without this, a base of 0 or 1 could loop up to 4294967295 times; with a base of 2 or more
      // the limit ends the loop within 32 rounds.
      if (value <= 1) break; // 0 and 1 stay what they are
   }
   return static_cast<std::uint32_t>(value);
}

struct KeyParam
{
   SdpMediaLine::CryptoKeyMethod method = SdpMediaLine::CRYPTO_KEY_METHOD_NONE;
   Data key;
   std::uint32_t lifetime = 0;
   std::uint32_t mkiValue = 0;
   std::uint32_t mkiLength = 0;
};

// "method:info"; for inline the info is key["|" lifetime]["|" mki ":" length],
// where the lifetime may be a power ("2^20") and the mki may come without a
// lifetime.
KeyParam readKeyParam(ParseBuffer& pb)
{
   KeyParam k;
   const char* anchor = pb.position();
   pb.skipToChar(':');
   k.method = SdpMediaLine::getCryptoKeyMethodFromString(pb.data(anchor).c_str());
   pb.skipChar(':');
   anchor = pb.position();
   if (k.method != SdpMediaLine::CRYPTO_KEY_METHOD_INLINE)
   {
      // The info of other methods has no known layout here, so everything up to the next space is
      // kept as the key, ';' included.
      pb.skipToChar(' ');
      k.key = pb.data(anchor);
      return k;
   }
   pb.skipToOneOf("|; ");
   k.key = pb.data(anchor);
   if (pb.eof() || *pb != '|') return k;
   pb.skipChar();
   // The role of this number shows in the character after it. In "2^20|1:4" the 2 is a base, which
   // gives lifetime 1048576, then mki 1 of length 4; in "1:4" the 1 is the mki value and the
   // lifetime stays 0.
   const std::uint32_t number = pb.uInt32();
   if (!pb.eof() && *pb == '^')
   {
      pb.skipChar();
      k.lifetime = power(number, pb.uInt32());
   }
   else if (!pb.eof() && *pb == ':')
   {
      pb.skipChar();
      k.mkiValue = number;
      k.mkiLength = pb.uInt32();
      return k;
   }
   else
   {
      // A plain lifetime may end the value (RFC 4568 allows "inline:key|2147483648").
      k.lifetime = number;
   }
   if (!pb.eof() && *pb == '|')
   {
      pb.skipChar();
      k.mkiValue = pb.uInt32();
      pb.skipChar(':');
      k.mkiLength = pb.uInt32();
   }
   return k;
}

} // namespace

bool SdpHelperResip::parseCryptoLine(const Data& value, SdpMediaLine::SdpCryptoAttribute& crypto)
{
   ParseBuffer pb(value);
   pb.skipWhitespace();
   const std::uint32_t tag = pb.uInt32();
   pb.skipWhitespace();
   const char* anchor = pb.position();
   pb.skipToChar(' ');
   const SdpMediaLine::CryptoSuite suite = SdpMediaLine::getCryptoSuiteFromString(pb.data(anchor).c_str());
   // Leaves before crypto is touched, so a line with an unknown suite keeps the caller's attribute
   // as it was.
   if (suite == SdpMediaLine::CRYPTO_SUITE_NONE) return false;

   // Starts from the defaults, so nothing from an earlier line survives in a field that this line
   // does not mention.
   crypto = SdpMediaLine::SdpCryptoAttribute();
   crypto.tag = tag;
   crypto.suite = suite;

   pb.skipWhitespace();
   while (!pb.eof())
   {
      const KeyParam k = readKeyParam(pb);
      crypto.keyParams.push_back(SdpMediaLine::SdpCryptoKey{k.method, k.key, k.lifetime, k.mkiValue, k.mkiLength});
      if (pb.eof() || *pb != ';') break;
      pb.skipChar();
   }

   pb.skipWhitespace();
   while (!pb.eof())
   {
      anchor = pb.position();
      // A flag such as UNENCRYPTED_SRTP ends at the space, a parameter with a value at its '='.
      pb.skipToOneOf(" =");
      const Data name = pb.data(anchor);
      if (name == "KDR")
      {
         pb.skipChar('=');
         crypto.kdr = pb.uInt32();
      }
      else if (name == "UNENCRYPTED_SRTP")
      {
         crypto.encryptSrtp = false;
      }
      else if (name == "UNENCRYPTED_SRTCP")
      {
         crypto.encryptSrtcp = false;
      }
      else if (name == "UNAUTHENTICATED_SRTP")
      {
         crypto.authSrtp = false;
      }
      else if (name == "FEC_ORDER")
      {
         pb.skipChar('=');
         const char* start = pb.position();
         pb.skipToChar(' ');
         crypto.fecOrder = SdpMediaLine::getSrtpFecOrderFromString(pb.data(start).c_str());
      }
      else if (name == "FEC_KEY")
      {
         pb.skipChar('=');
         const KeyParam k = readKeyParam(pb);
         crypto.fecKeyMethod = k.method;
         crypto.fecKey = k.key;
         crypto.fecLifetime = k.lifetime;
         crypto.fecMkiValue = k.mkiValue;
         crypto.fecMkiLength = k.mkiLength;
      }
      else if (name == "WSH")
      {
         pb.skipChar('=');
         crypto.wsh = pb.uInt32();
      }
      else
      {
         // Goes on from the name to the space and cuts from anchor, so an unknown parameter is
         // kept whole, for example "FOO=7".
         pb.skipToChar(' ');
         crypto.sessParams.push_back(pb.data(anchor));
      }
      // Whatever a parameter left unread up to the next space is not ours.
      pb.skipToChar(' ');
      // Moves off the space. A pass that began on one would read an empty name, take the last
      // branch and never advance.
      pb.skipWhitespace();
   }
   return true;
}

} // namespace sdpcontainer
