/*
 * Produces random numbers, byte strings and UUIDs, all drawn from OpenSSL's generator through
 * fillRandom(). The text forms encode the raw bytes afterwards, and a generator failure reaches
 * the caller as an exception, so no partly filled value is returned.
 */
#include "sipstack/rutil/Random.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <openssl/rand.h>

#include "stackext/Log.h"

namespace resip
{

namespace
{

// RAND_bytes only fails when the generator cannot be seeded; a silent
// fall-back would hand out guessable tags and keys, so that is fatal here.
void fillRandom(unsigned char* out, std::size_t length)
{
   while (length > 0)
   {
      // RAND_bytes takes its length as an int, so larger requests are split into chunks.
      const int chunk = length > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                                    : static_cast<int>(length);
      if (RAND_bytes(out, chunk) != 1)
      {
         CritLog(<< "RAND_bytes failed: no random source");
         throw Random::Exception("RAND_bytes failed", __FILE__, __LINE__);
      }
      out += chunk;
      length -= static_cast<std::size_t>(chunk);
   }
}

} // namespace

int Random::getRandom()
{
   std::uint32_t value = 0;
   fillRandom(reinterpret_cast<unsigned char*>(&value), sizeof(value));
   // Clearing the top bit keeps the result within 0 to INT_MAX; 0xFFFFFFFF becomes 0x7FFFFFFF.
   return static_cast<int>(value & static_cast<std::uint32_t>(INT_MAX));
}

Data Random::getRandomBytes(unsigned int numBytes)
{
   std::vector<unsigned char> bytes(numBytes);
   if (numBytes > 0) fillRandom(bytes.data(), bytes.size());
   return Data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Data Random::getRandomHex(unsigned int numBytes)
{
   // numBytes counts bytes before encoding, so 16 gives 32 hex characters.
   return getRandomBytes(numBytes).hex();
}

Data Random::getRandomBase64(unsigned int numBytes)
{
   return getRandomBytes(numBytes).base64encode();
}

Data Random::getCryptoRandomBase64(unsigned int numBytes)
{
   // Draws from the same source as getRandomBase64().
   return getRandomBytes(numBytes).base64encode();
}

Data Random::getVersion4Uuid()
{
   unsigned char b[16];
   fillRandom(b, sizeof(b));
   // Keeps the low four random bits and fixes the high four: 0xAB becomes 0x4B. The next line
   // fixes only two bits, so 0xFF becomes 0xBF.
   b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
   b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant
   const Data hex = Data(reinterpret_cast<const char*>(b), sizeof(b)).hex();
   Data out;
   // 32 hex digits plus four hyphens, grouped 8-4-4-4-12.
   out.reserve(36);
   out += hex.substr(0, 8);
   out += '-';
   out += hex.substr(8, 4);
   out += '-';
   out += hex.substr(12, 4);
   out += '-';
   out += hex.substr(16, 4);
   out += '-';
   out += hex.substr(20, 12);
   return out;
}

Data Random::getVersion4UuidUrn()
{
   return Data("urn:uuid:") + getVersion4Uuid();
}

} // namespace resip
