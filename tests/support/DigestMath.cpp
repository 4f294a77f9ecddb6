/*
 * Turns text into a lower-case hex MD5 and picks single values out of a digest challenge by plain
 * text search.
 */
#include "tests/support/DigestMath.h"

#include <openssl/evp.h>

#include <cstdio>

namespace tovrin::test
{

std::string md5Hex(const std::string& text)
{
   unsigned char digest[EVP_MAX_MD_SIZE];
   unsigned int length = 0;
   EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
   std::string hex;
   // Two hex digits and the terminating zero: byte 10 becomes "0a".
   char pair[3];
   for (unsigned int i = 0; i < length; ++i)
   {
      std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
      hex += pair;
   }
   return hex;
}

std::string challengeParam(const std::string& challenge, const std::string& name)
{
   const auto at = challenge.find(name + "=");
   if (at == std::string::npos)
   {
      return {};
   }
   auto start = at + name.size() + 1;
   if (start < challenge.size() && challenge[start] == '"')
   {
      ++start;
      // With no closing quote, find gives npos, the length becomes huge and substr returns the
      // rest of the text.
      return challenge.substr(start, challenge.find('"', start) - start);
   }
   return challenge.substr(start, challenge.find_first_of(", ", start) - start);
}

} // namespace tovrin::test
