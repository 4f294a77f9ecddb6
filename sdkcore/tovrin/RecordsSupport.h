#pragma once
// Helpers shared by the record builders and setters of the C interface.
//
// Threads: stateless; any thread.

#include "sdkcore/tovrin/LogMessage.h"
#include "sdkcore/tovrin/Records.h"

#include <string>

namespace Tovrin::records
{

// A null text counts as the empty text.
inline std::string
textOrEmpty(const char* text)
{
   return text ? std::string(text) : std::string();
}

// Setters given no record do nothing but say so.
template <typename Record>
bool
present(const Record* record, const char* setter)
{
   if (record == nullptr)
   {
      TVRN_LOG(LogLevel::Warning) << setter << ": no record given";
      return false;
   }
   return true;
}

// Writes name -> value unless either is null or empty; true when written.
inline bool
putEntry(TextMap& map, const char* name, const char* value)
{
   if (name == nullptr || *name == '\0' || value == nullptr || *value == '\0')
   {
      return false;
   }
   map[name] = value;
   return true;
}

} // namespace Tovrin::records
