// The instance-id generator for accounts: "<urn:uuid:" + a random
// version-4 UUID + ">".
//
// Threads: any thread; the shared text is written under a lock, and a
// caller reads it before anyone calls again (each call overwrites it).
#include "sdkcore/tovrin/RecordsSupport.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <random>

namespace
{

constexpr std::size_t kUuidBytes = 16;
// "<urn:uuid:" (10) + 36 + ">" (1) + NUL
constexpr std::size_t kTextSize = 10 + 36 + 1 + 1;

std::mutex gInstanceIdLock;
char gInstanceId[kTextSize] = {0};

void
randomBytes(std::array<unsigned char, kUuidBytes>& bytes)
{
   if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1)
   {
      return;
   }
   // An instance id must be unique, not secret: the system's random source
   // does when OpenSSL cannot.
   TVRN_LOG(Tovrin::LogLevel::Warning) << "Acc_GenerateInstanceId: no random bytes from OpenSSL";
   std::random_device device;
   for (auto& byte : bytes)
   {
      byte = static_cast<unsigned char>(device());
   }
}

} // namespace

extern "C" const char*
Acc_GenerateInstanceId(void)
{
   std::array<unsigned char, kUuidBytes> b{};
   randomBytes(b);
   b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40); // version 4
   b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80); // RFC 4122 variant

   std::lock_guard<std::mutex> guard(gInstanceIdLock);
   std::snprintf(gInstanceId, sizeof(gInstanceId),
                 "<urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x>", b[0], b[1],
                 b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
   return gInstanceId;
}
