#pragma once
// A non-owning view of one header value's bytes: no leading or trailing
// whitespace, no line end (folded lines are already joined). The bytes live
// in a buffer owned by the SipMessage (or the category) holding the view.
//
// Threads: a value type; it is as safe as the buffer it points into.

#include <cstddef>

#include "sipstack/rutil/Data.h"

namespace resip
{

class HeaderFieldValue
{
public:
   constexpr HeaderFieldValue() = default;
   constexpr HeaderFieldValue(const char* field, std::size_t length) : mField(field), mLength(length) {}

   const char* getBuffer() const noexcept { return mField; }
   std::size_t getLength() const noexcept { return mLength; }
   bool empty() const noexcept { return mLength == 0; }
   // A copy of the bytes.
   Data toData() const { return mField ? Data(mField, mLength) : Data(); }

   // Kept public as plain fields: the framer fills thousands of these.
   const char* mField = nullptr;
   std::size_t mLength = 0;
};

} // namespace resip
