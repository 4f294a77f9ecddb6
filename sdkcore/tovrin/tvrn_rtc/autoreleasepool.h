#pragma once
// Keeps a platform autorelease pool for the lifetime of a scope. This host
// has no object runtime with such pools, so the scope does nothing here.
//
// Threads: lives on the stack of one thread.

namespace tvrn_rtc
{

class ScopedAutoreleasePool
{
public:
   ScopedAutoreleasePool() {}
   ~ScopedAutoreleasePool() {}
   ScopedAutoreleasePool(const ScopedAutoreleasePool&) = delete;
   ScopedAutoreleasePool& operator=(const ScopedAutoreleasePool&) = delete;
};

} // namespace tvrn_rtc
