/*
 * Computes digest hashes by joining text parts with colons and taking the MD5 of the result. The
 * response functions build on each other: the password form derives A1 and hands it on, and the A1
 * form adds A2 and the nonce fields. Server nonces carry their issue time in clear plus a hash
 * over it, so checking one means recomputing the hash with the same process secret and then
 * comparing times.
 */
#include "sipstack/stack/DigestAuth.h"

#include <cstdio>
#include <initializer_list>

#include "sipstack/rutil/Random.h"

namespace resip
{

const Data DigestAuth::qopAuth("auth");
const Data DigestAuth::qopAuthInt("auth-int");
const Data DigestAuth::algorithmMD5("MD5");
const Data DigestAuth::algorithmMD5Sess("MD5-sess");

namespace
{

// Drawn when the first nonce is made or checked and kept until the process ends. Nonces issued
// before a restart therefore come back as Invalid, not Stale.
const Data& nonceSecret()
{
   static const Data secret = Random::getRandomHex(16);
   return secret;
}

// Comparison whose time does not depend on where the texts differ, so a
// client cannot find a valid hash byte by byte.
bool sameText(const Data& a, const Data& b)
{
   if (a.size() != b.size())
   {
      return false;
   }
   unsigned char diff = 0;
   for (Data::size_type i = 0; i < a.size(); ++i)
   {
      diff |= static_cast<unsigned char>(a[i] ^ b[i]);
   }
   return diff == 0;
}

// An empty part still gets its colon: "a", "" and "b" give "a::b", so the fields keep their
// positions in the hash.
Data colonJoin(std::initializer_list<const Data*> parts)
{
   Data out;
   bool first = true;
   for (const Data* p : parts)
   {
      if (!first)
      {
         out += ':';
      }
      out += *p;
      first = false;
   }
   return out;
}

} // namespace

Data DigestAuth::makeA1(const Data& user, const Data& realm, const Data& password)
{
   return colonJoin({&user, &realm, &password}).md5();
}

Data DigestAuth::makeSessionA1(const Data& a1Hex, const Data& nonce, const Data& cnonce)
{
   return colonJoin({&a1Hex, &nonce, &cnonce}).md5();
}

Data DigestAuth::makeA2(const Data& method, const Data& digestUri, const Data& qop,
                        const Data& entityBody)
{
   // With auth-int the hash of the body is a third part even when the body is empty, so A2 still
   // differs from the one for auth.
   if (qop.isEqualNoCase(qopAuthInt))
   {
      const Data bodyHash = entityBody.md5();
      return colonJoin({&method, &digestUri, &bodyHash}).md5();
   }
   return colonJoin({&method, &digestUri}).md5();
}

Data DigestAuth::makeResponseWithA1(const Data& a1Hex, const Data& method, const Data& digestUri,
                                    const Data& nonce, const Data& qop, const Data& cnonce,
                                    const Data& nonceCount, const Data& entityBody)
{
   const Data a2 = makeA2(method, digestUri, qop, entityBody);
   if (qop.empty())
   {
      return colonJoin({&a1Hex, &nonce, &a2}).md5();
   }
   // qop enters the hash in the caller's spelling, although makeA2 compares it without regard to
   // case; both sides must use the same text.
   return colonJoin({&a1Hex, &nonce, &nonceCount, &cnonce, &qop, &a2}).md5();
}

Data DigestAuth::makeResponse(const Data& user, const Data& password, const Data& realm,
                              const Data& method, const Data& digestUri, const Data& nonce,
                              const Data& qop, const Data& cnonce, const Data& nonceCount,
                              const Data& entityBody)
{
   return makeResponseWithA1(makeA1(user, realm, password), method, digestUri, nonce, qop,
                             cnonce, nonceCount, entityBody);
}

bool DigestAuth::sameDigest(const Data& a, const Data& b)
{
   // Copies are needed because lowercase() changes the object it is called on.
   Data lowerA(a);
   Data lowerB(b);
   return sameText(lowerA.lowercase(), lowerB.lowercase());
}

Data DigestAuth::nonceCountText(std::uint32_t count)
{
   // Eight digits hold any 32-bit count and the ninth byte is the terminator; 26 becomes
   // "0000001a".
   char buf[9];
   std::snprintf(buf, sizeof(buf), "%08x", static_cast<unsigned>(count));
   return Data(buf, 8);
}

Data DigestAuth::chooseQop(const Data& qopOptions)
{
   bool hasAuth = false;
   bool hasAuthInt = false;
   Data::size_type pos = 0;
   // For "auth,auth-int" the passes start at 0 and 5, and the end of the text acts as a last
   // comma, which moves pos to 14 and stops the loop.
   while (pos <= qopOptions.size())
   {
      Data::size_type comma = qopOptions.find(',', pos);
      if (comma == Data::npos)
      {
         comma = qopOptions.size();
      }
      Data option = qopOptions.substr(pos, comma - pos);
      option.trim();
      if (option.size() >= 2 && option[0] == '"' && option[option.size() - 1] == '"')
      {
         option = option.substr(1, option.size() - 2);
         option.trim();
      }
      else
      {
         // A quote opening the list or closing it.
         if (!option.empty() && option[0] == '"')
         {
            option = option.substr(1);
         }
         if (!option.empty() && option[option.size() - 1] == '"')
         {
            option = option.substr(0, option.size() - 1);
         }
         option.trim();
      }
      if (option.isEqualNoCase(qopAuth))
      {
         hasAuth = true;
      }
      else if (option.isEqualNoCase(qopAuthInt))
      {
         hasAuthInt = true;
      }
      pos = comma + 1;
   }
   // Decided after the whole list is read, so the order of the offers has no influence.
   if (hasAuth)
   {
      return qopAuth;
   }
   if (hasAuthInt)
   {
      return qopAuthInt;
   }
   return Data::Empty;
}

Data DigestAuth::makeNonce(const Data& realm, std::uint64_t nowSeconds)
{
   const Data stamp(static_cast<unsigned long long>(nowSeconds));
   return stamp + ":" + colonJoin({&stamp, &realm, &nonceSecret()}).md5();
}

DigestAuth::NonceCheck DigestAuth::checkNonce(const Data& nonce, const Data& realm,
                                              std::uint64_t nowSeconds,
                                              std::uint64_t maxAgeSeconds)
{
   const Data::size_type colon = nonce.find(':');
   // Twenty digits are the longest decimal form of a 64-bit number.
   if (colon == Data::npos || colon == 0 || colon > 20)
   {
      return NonceCheck::Invalid;
   }
   const Data stamp = nonce.substr(0, colon);
   for (char c : stamp.view())
   {
      if (c < '0' || c > '9')
      {
         return NonceCheck::Invalid;
      }
   }
   // The hash is compared before the stamp is converted or judged by age, so a made-up time is
   // Invalid, not Stale.
   const Data expected = colonJoin({&stamp, &realm, &nonceSecret()}).md5();
   if (!sameText(nonce.substr(colon + 1), expected))
   {
      return NonceCheck::Invalid;
   }
   const std::uint64_t issued = stamp.convertUInt64();
   // This test also keeps the subtraction below from wrapping around.
   if (issued > nowSeconds)
   {
      return NonceCheck::Stale;
   }
   // The limit itself still passes: issued at 1000 with a maximum of 300, a nonce is valid at 1300
   // and stale at 1301.
   if (maxAgeSeconds != 0 && nowSeconds - issued > maxAgeSeconds)
   {
      return NonceCheck::Stale;
   }
   return NonceCheck::Valid;
}

} // namespace resip
