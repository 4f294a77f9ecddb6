#include "sipstack/stack/ParameterTypes.h"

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

const ParamInfo kInfo[ParameterTypes::MAX_PARAMETER] = {
#define RESIP_PARAMETER_INFO(e_, name_, kind_) {resip::Data(name_), Kind::kind_},
   RESIP_PARAMETER_LIST(RESIP_PARAMETER_INFO)
#undef RESIP_PARAMETER_INFO
};

inline char lower(char c)
{
   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

ParameterTypes::Type ParameterTypes::getType(const char* name, std::size_t len)
{
   if (!name || len == 0)
   {
      return UNKNOWN;
   }
   // The table is short and names are short: a length check first makes the
   // scan cheap enough that a hash would not pay for itself.
   for (int t = 0; t < MAX_PARAMETER; ++t)
   {
      const resip::Data& n = kInfo[t].name;
      if (n.size() != len || lower(n[0]) != lower(name[0]))
      {
         continue;
      }
      std::size_t i = 1;
      while (i < len && lower(n[i]) == lower(name[i]))
      {
         ++i;
      }
      if (i == len)
      {
         return static_cast<Type>(t);
      }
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
