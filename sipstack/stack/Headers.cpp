#include "sipstack/stack/Headers.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace resip
{
namespace
{

struct HeaderInfo
{
   Data name;
   char compact;
   bool multi;
   bool comma;
};

const HeaderInfo kInfo[Headers::MAX_HEADERS] = {
#define RESIP_HEADER_INFO(e_, name_, compact_, multi_, comma_) {Data(name_), compact_, multi_, comma_},
   RESIP_HEADER_LIST(RESIP_HEADER_INFO)
#undef RESIP_HEADER_INFO
};

inline char lower(char c)
{
   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::uint32_t hashNoCase(const char* p, std::size_t n)
{
   std::uint32_t h = 2166136261u;
   for (std::size_t i = 0; i < n; ++i)
   {
      h ^= static_cast<unsigned char>(lower(p[i]));
      h *= 16777619u;
   }
   return h;
}

// Open addressing over the long names; compact forms go through a direct
// table. Built once, read-only afterwards.
constexpr std::size_t kSlots = 256;

struct LookupTable
{
   std::array<std::int16_t, kSlots> slots;
   std::array<std::int16_t, 128> compact;

   LookupTable()
   {
      slots.fill(-1);
      compact.fill(-1);
      for (int t = 0; t < Headers::MAX_HEADERS; ++t)
      {
         const Data& n = kInfo[t].name;
         std::size_t i = hashNoCase(n.data(), n.size()) % kSlots;
         while (slots[i] != -1)
         {
            i = (i + 1) % kSlots;
         }
         slots[i] = static_cast<std::int16_t>(t);
         if (kInfo[t].compact)
         {
            compact[static_cast<unsigned char>(kInfo[t].compact)] = static_cast<std::int16_t>(t);
         }
      }
   }
};

const LookupTable& table()
{
   static const LookupTable t;
   return t;
}

bool equalNoCase(const char* a, const char* b, std::size_t n)
{
   for (std::size_t i = 0; i < n; ++i)
   {
      if (lower(a[i]) != lower(b[i]))
      {
         return false;
      }
   }
   return true;
}

} // namespace

Headers::Type Headers::getType(const char* name, std::size_t len)
{
   if (!name || len == 0)
   {
      return UNKNOWN;
   }
   const LookupTable& t = table();
   if (len == 1)
   {
      unsigned char c = static_cast<unsigned char>(lower(name[0]));
      return c < 128 && t.compact[c] >= 0 ? static_cast<Type>(t.compact[c]) : UNKNOWN;
   }
   std::size_t i = hashNoCase(name, len) % kSlots;
   while (t.slots[i] != -1)
   {
      const Data& n = kInfo[t.slots[i]].name;
      if (n.size() == len && equalNoCase(n.data(), name, len))
      {
         return static_cast<Type>(t.slots[i]);
      }
      i = (i + 1) % kSlots;
   }
   return UNKNOWN;
}

const Data& Headers::getHeaderName(Type type)
{
   if (type < 0 || type >= MAX_HEADERS)
   {
      return Data::Empty;
   }
   return kInfo[type].name;
}

bool Headers::isMulti(Type type)
{
   return type >= 0 && type < MAX_HEADERS && kInfo[type].multi;
}

bool Headers::isCommaTokenizing(Type type)
{
   return type >= 0 && type < MAX_HEADERS && kInfo[type].comma;
}

} // namespace resip
