#pragma once
// Shared ownership across the stack: profiles, built messages, managers.
// Threads: as std::shared_ptr (the count is thread-safe, the object is not).

#include <memory>

namespace resip
{

template <class T>
using SharedPtr = std::shared_ptr<T>;

} // namespace resip
