#pragma once
// Lookups between the SDP model's enumerations and their text tables.
// An enumeration's value is the index of its text in the table.
//
// Threads: stateless; any thread.

#include <cstddef>

namespace sdpcontainer
{
namespace enumtext
{

// The table text at value, or "" for a value outside the table, so that a
// corrupted field never reads past the table.
const char* toText(const char* const* table, std::size_t count, int value);

// The index of the first entry from `first` on that equals text without
// regard to ASCII case (whole text only), else fallback. A null text gives
// fallback.
int fromText(const char* const* table, std::size_t count, std::size_t first, const char* text, int fallback);

} // namespace enumtext
} // namespace sdpcontainer
