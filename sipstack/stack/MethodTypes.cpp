/*
 * Translates between method names and MethodTypes values through one table indexed by the
 * enumeration, so the table's order must follow the enumerators.
 */
#include "sipstack/stack/MethodTypes.h"

#include <cstring>

namespace resip
{

namespace
{
const Data kMethodNames[MAX_METHODS] = {
   "UNKNOWN", "ACK",   "BYE",   "CANCEL", "INVITE",  "NOTIFY", "OPTIONS", "REFER",
   "REGISTER", "SUBSCRIBE", "MESSAGE", "INFO", "PRACK", "PUBLISH", "UPDATE", "RESPONSE"};
}

MethodTypes getMethodType(const char* name, std::size_t length)
{
   if (name == nullptr)
   {
      return UNKNOWN;
   }
   for (int i = ACK; i < RESPONSE; ++i)
   {
      const Data& candidate = kMethodNames[i];
      // Equal sizes are required first, which keeps memcmp inside both buffers and stops "INV"
      // from matching "INVITE", found at i = 4.
      if (candidate.size() == length && std::memcmp(candidate.data(), name, length) == 0)
      {
         return static_cast<MethodTypes>(i);
      }
   }
   return UNKNOWN;
}

MethodTypes getMethodType(const Data& name)
{
   return getMethodType(name.data(), name.size());
}

const Data& getMethodName(MethodTypes type)
{
   if (type < UNKNOWN || type >= MAX_METHODS)
   {
      return kMethodNames[UNKNOWN];
   }
   return kMethodNames[type];
}

} // namespace resip
