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

// Header names hold letters, digits and '-' only; for those, OR-ing 0x20
// folds case, and no other byte of a valid name folds onto one of them.
inline unsigned char fold(char c)
{
   return static_cast<unsigned char>(c) | 0x20;
}

// Length and three folded bytes: cheap, and spread enough over the table
// that the exact comparison decides almost always on the first probe.
std::uint32_t hashNoCase(const char* p, std::size_t n)
{
   return static_cast<std::uint32_t>(n) * 97u + fold(p[0]) * 31u + fold(p[n / 2]) * 7u +
          fold(p[n - 1]) * 131u;
}

// Open addressing over the long names; compact forms go through a direct
// table. Built once, read-only afterwards.
constexpr std::size_t kSlots = 512;

struct LookupTable
{
   std::array<std::int16_t, kSlots> slots;
   std::array<std::int16_t, 256> compact;

   LookupTable()
   {
      slots.fill(-1);
      compact.fill(-1);
      for (int t = 0; t < Headers::MAX_HEADERS; ++t)
      {
         const Data& n = kInfo[t].name;
         std::size_t i = hashNoCase(n.data(), n.size()) & (kSlots - 1);
         while (slots[i] != -1)
         {
            i = (i + 1) & (kSlots - 1);
         }
         slots[i] = static_cast<std::int16_t>(t);
         if (kInfo[t].compact)
         {
            compact[fold(kInfo[t].compact)] = static_cast<std::int16_t>(t);
         }
      }
   }
};

// Function-local so that a lookup from another file's static initialiser
// still finds a built table.
const LookupTable& table()
{
   static const LookupTable t;
   return t;
}


// a is a table name (letters, digits, '-'); b is any text. fold() could map
// a control byte of b onto '-' or a digit, so those never match.
bool equalNoCase(const char* a, const char* b, std::size_t n)
{
   for (std::size_t i = 0; i < n; ++i)
   {
      if (fold(a[i]) != fold(b[i]) || static_cast<unsigned char>(b[i]) <= 0x20)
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
      const unsigned char c = fold(name[0]);
      // Only letters are compact forms; fold() maps some other bytes onto them.
      if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
      {
         return UNKNOWN;
      }
      return t.compact[c] >= 0 ? static_cast<Type>(t.compact[c]) : UNKNOWN;
   }
   std::size_t i = hashNoCase(name, len) & (kSlots - 1);
   while (t.slots[i] != -1)
   {
      const Data& n = kInfo[t.slots[i]].name;
      if (n.size() == len && equalNoCase(n.data(), name, len))
      {
         return static_cast<Type>(t.slots[i]);
      }
      i = (i + 1) & (kSlots - 1);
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
