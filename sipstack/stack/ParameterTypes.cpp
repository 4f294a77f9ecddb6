/*
 * Maps parameter names to their enum values and back, and builds the parameter object that fits a
 * name's kind. One macro list fills kInfo, and a hash table of indexes into kInfo answers lookups
 * by name. A parser first calls getType and, for a known name, passes the result to make;
 * makeEmpty serves callers that set the value themselves.
 */
#include "sipstack/stack/ParameterTypes.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "sipstack/stack/ParameterKinds.h"

namespace resip
{
namespace
{

enum class Kind
{
   Data,
   QuotedData,
   Exists,
   UInt32,
   Rport,
   QValue
};

struct ParamInfo
{
   resip::Data name;
   Kind kind;
};

// Expanded from the same list as the enum, so a Type value is also the index of its row here.
const ParamInfo kInfo[ParameterTypes::MAX_PARAMETER] = {
#define RESIP_PARAMETER_INFO(e_, name_, kind_) {resip::Data(name_), Kind::kind_},
   RESIP_PARAMETER_LIST(RESIP_PARAMETER_INFO)
#undef RESIP_PARAMETER_INFO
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

// A power of two, so masking with kSlots - 1 replaces a modulo. It must stay larger than the
// number of names: the probe loops stop at a free slot.
constexpr std::size_t kSlots = 256;

struct LookupTable
{
   std::array<std::int16_t, kSlots> slots;
   LookupTable()
   {
      slots.fill(-1);
      for (int t = 0; t < ParameterTypes::MAX_PARAMETER; ++t)
      {
         const resip::Data& n = kInfo[t].name;
         std::size_t i = hashNoCase(n.data(), n.size()) & (kSlots - 1);
         // On a collision the entry moves to the next free slot, wrapping from 255 to 0; getType
         // walks the same path.
         while (slots[i] != -1)
         {
            i = (i + 1) & (kSlots - 1);
         }
         slots[i] = static_cast<std::int16_t>(t);
      }
   }
};

// Built on the first call, which C++ makes thread-safe for a local static. It hashes the names in
// kInfo, so kInfo must be constructed before that call.
const LookupTable& table()
{
   static const LookupTable t;
   return t;
}

} // namespace

ParameterTypes::Type ParameterTypes::getType(const char* name, std::size_t len)
{
   if (!name || len == 0)
   {
      return UNKNOWN;
   }
   const LookupTable& t = table();
   std::size_t i = hashNoCase(name, len) & (kSlots - 1);
   while (t.slots[i] != -1)
   {
      const resip::Data& n = kInfo[t.slots[i]].name;
      if (n.size() == len)
      {
         std::size_t k = 0;
         while (k < len && lower(n[k]) == lower(name[k]))
         {
            ++k;
         }
         if (k == len)
         {
            return static_cast<Type>(t.slots[i]);
         }
      }
      i = (i + 1) & (kSlots - 1);
   }
   return UNKNOWN;
}

const Data& ParameterTypes::getName(Type type)
{
   if (type < 0 || type >= MAX_PARAMETER)
   {
      return Data::Empty;
   }
   return kInfo[type].name;
}

// type indexes kInfo unchecked, so UNKNOWN must be handled by the caller first. The caller owns
// the returned object.
Parameter* ParameterTypes::make(Type type, ParseBuffer& pb, const char* terminators)
{
   switch (kInfo[type].kind)
   {
      case Kind::Data:
         return new DataParameter(type, pb, terminators);
      case Kind::QuotedData:
         return new QuotedDataParameter(type, pb, terminators);
      case Kind::Exists:
         return new ExistsParameter(type, pb, terminators);
      case Kind::UInt32:
         return new UInt32Parameter(type, pb, terminators);
      case Kind::Rport:
         return new RportParameter(type, pb, terminators);
      case Kind::QValue:
         return new QValueParameter(type, pb, terminators);
   }
   return nullptr;
}

// The new object holds its kind's default: empty text, true for a flag, 0 for a number, 1000 for a
// q-value, no port for rport.
Parameter* ParameterTypes::makeEmpty(Type type)
{
   switch (kInfo[type].kind)
   {
      case Kind::Data:
         return new DataParameter(type);
      case Kind::QuotedData:
         return new QuotedDataParameter(type);
      case Kind::Exists:
         return new ExistsParameter(type);
      case Kind::UInt32:
         return new UInt32Parameter(type);
      case Kind::Rport:
         return new RportParameter(type);
      case Kind::QValue:
         return new QValueParameter(type);
   }
   return nullptr;
}

} // namespace resip
