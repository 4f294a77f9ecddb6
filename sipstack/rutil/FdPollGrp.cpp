/*
 * Runs a poll() step over registered descriptors and calls the owner of each one that is ready.
 * Registration stores an entry in mItems and hands out its address as the handle; waitAndProcess
 * builds a fresh poll set from those entries, waits, and dispatches. Owners may add or remove
 * items while being called: removal during dispatch only marks the entry, and sweepDeleted frees
 * it once the loop is done. No lock guards this state, so calls must stay on one thread.
 */
#include "sipstack/rutil/FdPollGrp.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "stackext/Log.h"

namespace resip
{

struct FdPollItemInfo
{
   Socket fd = INVALID_SOCKET;
   FdPollEventMask mask = 0;
   FdPollItemIf* item = nullptr;
   FdPollGrp::Callback callback;
   bool deleted = false;
};

namespace
{
// Adapts a plain callback to the item interface.
class CallbackItem final : public FdPollItemIf
{
public:
   // Not reached through waitAndProcess, which tries the entry's callback first; the object only
   // satisfies the non-null item check.
   void processPollEvent(FdPollEventMask) override {}
};

// FPEM_Error has no counterpart here, since poll() reports errors unasked. A mask of 3, read and
// write, gives POLLIN | POLLOUT.
short toPollEvents(FdPollEventMask mask)
{
   short events = 0;
   if (mask & FPEM_Read)
   {
      events |= POLLIN;
   }
   if (mask & FPEM_Write)
   {
      events |= POLLOUT;
   }
   return events;
}

// Several system bits can fold into one: POLLIN with POLLHUP under read interest gives just
// FPEM_Read, so the owner gets one call and meets the end of data by reading.
FdPollEventMask fromPollEvents(short revents, FdPollEventMask interest)
{
   FdPollEventMask mask = 0;
   if (revents & POLLIN)
   {
      mask |= FPEM_Read;
   }
   if (revents & POLLOUT)
   {
      mask |= FPEM_Write;
   }
   if (revents & (POLLERR | POLLNVAL))
   {
      mask |= FPEM_Error;
   }
   if (revents & POLLHUP)
   {
      // A reader sees the hang-up as end of data; anyone else as an error.
      mask |= (interest & FPEM_Read) ? FPEM_Read : FPEM_Error;
   }
   return mask;
}
} // namespace

std::unique_ptr<FdPollGrp>
FdPollGrp::create(const char* implName)
{
   if (implName != nullptr && *implName != '\0' && std::strcmp(implName, "poll") != 0 &&
       std::strcmp(implName, "event") != 0 && std::strcmp(implName, "fdset") != 0)
   {
      WarningLog(<< "FdPollGrp: unknown kind " << implName << ", using poll");
   }
   return std::make_unique<FdPollGrp>();
}

FdPollGrp::FdPollGrp() = default;

// Frees the entries but neither closes descriptors nor tells their owners, so an owner that calls
// delPollItem in its destructor must go before the group.
FdPollGrp::~FdPollGrp()
{
   for (const auto& info : mItems)
   {
      if (!info->deleted)
      {
         DebugLog(<< "FdPollGrp: descriptor " << info->fd << " still registered at destruction");
      }
   }
}

FdPollItemHandle
FdPollGrp::addPollItem(Socket fd, FdPollEventMask newMask, FdPollItemIf* item)
{
   if (fd == INVALID_SOCKET || fd < 0 || item == nullptr)
   {
      ErrLog(<< "FdPollGrp: refused item for descriptor " << fd);
      return nullptr;
   }
   for (const auto& info : mItems)
   {
      // Entries waiting for the sweep do not count, so a descriptor removed during dispatch can be
      // registered again at once.
      if (!info->deleted && info->fd == fd)
      {
         ErrLog(<< "FdPollGrp: descriptor " << fd << " is already registered");
         return nullptr;
      }
   }
   auto info = std::make_unique<FdPollItemInfo>();
   info->fd = fd;
   info->mask = newMask;
   info->item = item;
   // The handle stays good as mItems grows, because the vector moves the unique_ptr and not the
   // entry it owns.
   FdPollItemHandle handle = info.get();
   mItems.push_back(std::move(info));
   return handle;
}

FdPollItemHandle
FdPollGrp::addPollItem(Socket fd, FdPollEventMask newMask, Callback callback)
{
   if (!callback)
   {
      ErrLog(<< "FdPollGrp: refused empty callback for descriptor " << fd);
      return nullptr;
   }
   static CallbackItem placeholder;
   FdPollItemHandle handle = addPollItem(fd, newMask, &placeholder);
   if (handle != nullptr)
   {
      handle->callback = std::move(callback);
   }
   return handle;
}

void
FdPollGrp::modPollItem(FdPollItemHandle handle, FdPollEventMask newMask)
{
   auto it = std::find_if(mItems.begin(), mItems.end(),
                          [handle](const auto& p) { return p.get() == handle; });
   // The search compares addresses only; handle->deleted is read last, once the entry is known to
   // be in mItems.
   if (handle == nullptr || it == mItems.end() || handle->deleted)
   {
      ErrLog(<< "FdPollGrp: change of an unknown item ignored");
      return;
   }
   handle->mask = newMask;
}

void
FdPollGrp::delPollItem(FdPollItemHandle handle)
{
   if (handle == nullptr)
   {
      return;
   }
   auto it = std::find_if(mItems.begin(), mItems.end(),
                          [handle](const auto& p) { return p.get() == handle; });
   if (it == mItems.end() || handle->deleted)
   {
      ErrLog(<< "FdPollGrp: removal of an unknown item ignored");
      return;
   }
   handle->deleted = true;
   handle->item = nullptr;
   if (mProcessing)
   {
      // Still referenced by the loop in waitAndProcess; freed after it.
      mHaveDeleted = true;
   }
   else
   {
      mItems.erase(it);
   }
}

std::size_t
FdPollGrp::itemCount() const
{
   return static_cast<std::size_t>(
      std::count_if(mItems.begin(), mItems.end(), [](const auto& p) { return !p->deleted; }));
}

void
FdPollGrp::sweepDeleted()
{
   if (!mHaveDeleted)
   {
      return;
   }
   mItems.erase(std::remove_if(mItems.begin(), mItems.end(), [](const auto& p) { return p->deleted; }),
                mItems.end());
   mHaveDeleted = false;
}

bool
FdPollGrp::waitAndProcess(int ms)
{
   // Parallel arrays: fds[i] belongs to infos[i]. Items added by an owner during dispatch are in
   // neither and wait for the next call.
   std::vector<pollfd> fds;
   std::vector<FdPollItemInfo*> infos;
   fds.reserve(mItems.size());
   infos.reserve(mItems.size());
   for (const auto& info : mItems)
   {
      if (info->deleted)
      {
         continue;
      }
      pollfd p{};
      // A negative descriptor is skipped by poll(): items without interest
      // stay registered but are not watched.
      p.fd = info->mask ? info->fd : -1;
      p.events = toPollEvents(info->mask);
      fds.push_back(p);
      infos.push_back(info.get());
   }

   const int rc = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), ms < 0 ? -1 : ms);
   if (rc < 0)
   {
      // Saved at once, since logging may change errno.
      const int err = errno;
      if (err != EINTR)
      {
         ErrLog(<< "FdPollGrp: poll failed: " << errorText(err));
      }
      return false;
   }
   if (rc == 0)
   {
      return false;
   }

   bool called = false;
   mProcessing = true;
   for (std::size_t i = 0; i < fds.size(); ++i)
   {
      FdPollItemInfo* info = infos[i];
      // An item removed by an earlier owner in this pass is skipped here, which is why its entry
      // must still exist.
      if (fds[i].revents == 0 || info->deleted)
      {
         continue;
      }
      const FdPollEventMask mask = fromPollEvents(fds[i].revents, info->mask);
      if (mask == 0)
      {
         continue;
      }
      called = true;
      if (info->callback)
      {
         // A copy, so the callback may remove its own item.
         Callback cb = info->callback;
         cb(mask);
      }
      else if (info->item != nullptr)
      {
         info->item->processPollEvent(mask);
      }
   }
   // The loop no longer uses its raw pointers, so marked entries can now be freed.
   mProcessing = false;
   sweepDeleted();
   return called;
}

} // namespace resip
