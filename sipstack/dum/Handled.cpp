/*
 * Enters each object in its manager's table and takes it out once, however often forgetHandle
 * runs.
 */
#include "sipstack/dum/Handled.h"

namespace resip
{

Handled::Handled(HandleManager& manager) : mManager(manager), mId(manager.create(this))
{
}

Handled::~Handled()
{
   forgetHandle();
}

void Handled::forgetHandle() noexcept
{
   if (mRegistered)
   {
      mManager.remove(mId);
      mRegistered = false;
   }
}

} // namespace resip
