#pragma once
// Random values for tags, branch ids, keys and ports. Every value comes from
// OpenSSL's RAND_bytes, which is cryptographically strong, so there is no
// seeding step.
//
// Threads: stateless; any thread may call it.

#include "sipstack/rutil/Data.h"

namespace resip
{

class Random
{
public:
   // Thrown only when the random source cannot be seeded.
   class Exception : public BaseException
   {
   public:
      using BaseException::BaseException;
      const char* name() const noexcept override { return "Random::Exception"; }
   };

   // Uniform in [0, INT_MAX].
   static int getRandom();
   // numBytes random bytes as lower-case hex (2 characters per byte).
   static Data getRandomHex(unsigned int numBytes);
   // numBytes random bytes as padded base64 (30 -> 40 characters).
   static Data getRandomBase64(unsigned int numBytes);
   // The same; kept as its own name where the caller needs key material.
   static Data getCryptoRandomBase64(unsigned int numBytes);
   // numBytes random bytes.
   static Data getRandomBytes(unsigned int numBytes);
   // "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" in lower case, y one of 8, 9, a, b.
   static Data getVersion4Uuid();
   // "urn:uuid:" followed by getVersion4Uuid().
   static Data getVersion4UuidUrn();
};

} // namespace resip
