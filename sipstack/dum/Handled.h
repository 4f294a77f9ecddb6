#pragma once
// Base of every object a handle can name (usages, app dialog sets, app
// dialogs). Construction enters the object in its manager's table under a
// fresh id; destruction takes it out again, after which every handle to it
// reports invalid. The manager must outlive every object in its table (the
// DUM deletes its usages before its own table goes).
//
// Threads: the thread of its HandleManager (the DUM thread).

#include "sipstack/dum/HandleManager.h"

namespace resip
{

class Handled
{
public:
   using Id = HandleManager::Id;

   explicit Handled(HandleManager& manager);
   virtual ~Handled();
   Handled(const Handled&) = delete;
   Handled& operator=(const Handled&) = delete;

   Id getId() const noexcept { return mId; }
   HandleManager& getHandleManager() const noexcept { return mManager; }

protected:
   // Lets a derived destructor invalidate its handles before its own parts
   // go away, so nobody reaches a half-destroyed object through a handle.
   // Safe to call more than once.
   void forgetHandle() noexcept;

private:
   HandleManager& mManager;
   Id mId;
   bool mRegistered = true;
};

} // namespace resip
