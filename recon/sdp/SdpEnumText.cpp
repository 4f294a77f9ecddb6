/*
 * Maps enumeration values to table texts by index and texts back by a linear scan; letter case is
 * folded through asciiLower alone, so the result does not depend on the locale.
 */
#include "recon/sdp/SdpEnumText.h"

namespace sdpcontainer
{
namespace enumtext
{

namespace
{
char asciiLower(char c)
{
   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(const char* a, const char* b)
{
   for (; *a != '\0' && *b != '\0'; ++a, ++b)
   {
      if (asciiLower(*a) != asciiLower(*b))
      {
         return false;
      }
   }
   // Both strings must end together, so "RTP" does not match "RTP/AVP".
   return *a == *b;
}
} // namespace

const char* toText(const char* const* table, std::size_t count, int value)
{
   if (value < 0 || static_cast<std::size_t>(value) >= count)
   {
      return "";
   }
   return table[value];
}

int fromText(const char* const* table, std::size_t count, std::size_t first, const char* text, int fallback)
{
   if (text == nullptr)
   {
      return fallback;
   }
   for (std::size_t i = first; i < count; ++i)
   {
      if (equalNoCase(table[i], text))
      {
         return static_cast<int>(i);
      }
   }
   return fallback;
}

} // namespace enumtext
} // namespace sdpcontainer
