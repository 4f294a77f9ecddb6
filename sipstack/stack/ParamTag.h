#pragma once
// Typed parameter tags: `uri.param(p_transport)` gives a Data&,
// `via.param(p_rport)` an RportValue&, `contact.param(p_expires)` a uint32_t&.
// One tag per entry of the parameter table, named p_ + the table's name.
//
// Threads: constants; any thread.

#include "sipstack/stack/ParameterKinds.h"
#include "sipstack/stack/ParameterTypes.h"

namespace resip
{

template <class K, ParameterTypes::Type T>
struct ParamTag
{
   using Kind = K;
   using Type = typename K::Type;
   static constexpr ParameterTypes::Type typeNum = T;
   const Data& getName() const { return ParameterTypes::getName(T); }
};

#define RESIP_PARAMETER_TAG(e_, name_, kind_) \
   inline constexpr ParamTag<kind_##Parameter, ParameterTypes::e_> p_##e_{};
RESIP_PARAMETER_LIST(RESIP_PARAMETER_TAG)
#undef RESIP_PARAMETER_TAG

} // namespace resip
