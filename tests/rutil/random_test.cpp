// resip::Random lengths, alphabets and UUID form; resip::ResipClock.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "sipstack/rutil/Random.h"
#include "sipstack/rutil/Time.h"

using resip::Data;
using resip::Random;

namespace
{

// An empty Data passes, because there is no character to find outside the alphabet; the length
// checks have to catch a missing result.
bool onlyChars(const Data& d, const char* alphabet)
{
   return d.view().find_first_not_of(alphabet) == std::string_view::npos;
}

const char kLowerHex[] = "0123456789abcdef";
// Includes the padding sign, whose position the Base64 test checks separately.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

TEST(Random, HexLengthAndAlphabet)
{
   for (unsigned bytes : {0u, 1u, 3u, 16u, 100u})
   {
      SCOPED_TRACE(bytes);
      const Data hex = Random::getRandomHex(bytes);
      // Two digits per byte: 3 bytes give 6 characters, and 0 bytes give an empty text.
      EXPECT_EQ(hex.size(), 2u * bytes);
      EXPECT_TRUE(onlyChars(hex, kLowerHex)) << hex;
      EXPECT_EQ(Data::fromHex(hex).size(), bytes);
   }
}

TEST(Random, Base64LengthsAndPadding)
{
   struct Case
   {
      unsigned bytes;
      Data::size_type length;
      unsigned padding;
   };
   // Every started group of 3 bytes takes 4 characters, and = fills the last group. 7 bytes make 3
   // groups, so 12 characters; the last group holds one byte and ends in two =. With 8 bytes it
   // holds two and ends in one.
   const Case cases[] = {{0, 0, 0}, {1, 4, 2}, {3, 4, 0}, {7, 12, 2}, {8, 12, 1}, {30, 40, 0}};
   for (const auto& c : cases)
   {
      SCOPED_TRACE(c.bytes);
      for (const Data& text : {Random::getRandomBase64(c.bytes), Random::getCryptoRandomBase64(c.bytes)})
      {
         EXPECT_EQ(text.size(), c.length);
         EXPECT_TRUE(onlyChars(text, kBase64)) << text;
         const Data pad = std::string(c.padding, '=');
         EXPECT_TRUE(text.postfix(pad));
         // The first = must sit where the padding starts: for 7 bytes at index 12 - 2 = 10. This
         // rules out padding in the middle of the text.
         EXPECT_EQ(text.find('='), c.padding ? c.length - c.padding : Data::npos);
         EXPECT_EQ(text.base64decode().size(), c.bytes);
      }
   }
}

TEST(Random, ValuesDiffer)
{
   std::set<Data> keys;
   std::set<int> ints;
   for (int i = 0; i < 64; ++i)
   {
      keys.insert(Random::getCryptoRandomBase64(30));
      const int r = Random::getRandom();
      EXPECT_GE(r, 0);
      ints.insert(r);
   }
   EXPECT_EQ(keys.size(), 64u);
   // 64 draws from 2^31 values colliding more than once is practically impossible.
   EXPECT_GE(ints.size(), 63u);
   EXPECT_EQ(Random::getRandomBytes(5).size(), 5u);
}

TEST(Random, Version4UuidForm)
{
   // The fixed 4 is the version digit; [89ab] are the digits whose top two bits are 10, the
   // variant.
   const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
   std::set<Data> seen;
   for (int i = 0; i < 32; ++i)
   {
      const Data uuid = Random::getVersion4Uuid();
      EXPECT_TRUE(std::regex_match(uuid.toString(), form)) << uuid;
      seen.insert(uuid);
      const Data urn = Random::getVersion4UuidUrn();
      ASSERT_TRUE(urn.prefix("urn:uuid:")) << urn;
      // Skips the 9 characters of "urn:uuid:"; the ASSERT above makes sure they are there.
      EXPECT_TRUE(std::regex_match(urn.substr(9).toString(), form)) << urn;
   }
   EXPECT_EQ(seen.size(), 32u);
}

TEST(ResipClock, WallClockMicrosecondsAndMonotonicTimers)
{
   const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
   const std::uint64_t now = resip::ResipClock::getSystemTime();
   const std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));
   // The reading is in microseconds, so it is cut to whole seconds before being compared with the
   // two time() values around it.
   EXPECT_GE(now / 1000000, before);
   EXPECT_LE(now / 1000000, after);

   const std::uint64_t ms0 = resip::ResipClock::getTimeMs();
   const std::uint64_t us0 = resip::ResipClock::getTimeMicroSec();
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   const std::uint64_t ms1 = resip::ResipClock::getTimeMs();
   const std::uint64_t us1 = resip::ResipClock::getTimeMicroSec();
   // Both pairs of readings enclose the 20 ms sleep; the millisecond check allows one less for
   // rounding.
   EXPECT_GE(ms1 - ms0, 19u);
   EXPECT_GE(us1 - us0, 20000u);
   // Generous for a loaded machine, yet it would reject nanoseconds, where 20 ms reads as
   // 20000000.
   EXPECT_LT(us1 - us0, 5000000u);
}

} // namespace
