#pragma once
// A set of file descriptors, each with read/write interest and an owner that
// is called when its descriptor is ready, plus one wait-and-process step.
// Built on poll(), so it runs the same on Linux and macOS.
//
// Threads: owned by the thread that runs waitAndProcess() (the stack's event
// thread). Items are added, changed and removed on that thread, or before it
// starts and after it ends; the only cross-thread way in is an
// EventThreadInterruptor registered here.

#include <functional>
#include <memory>
#include <vector>

#include "sipstack/rutil/Socket.h"

namespace resip
{

using FdPollEventMask = unsigned short;
constexpr FdPollEventMask FPEM_Read = 0x0001;
constexpr FdPollEventMask FPEM_Write = 0x0002;
// Reported only, never asked for: error, hang-up without read interest, or
// a descriptor the system does not know.
constexpr FdPollEventMask FPEM_Error = 0x0004;

// Owner of one registered descriptor.
class FdPollItemIf
{
public:
   virtual ~FdPollItemIf() = default;
   virtual void processPollEvent(FdPollEventMask mask) = 0;
};

struct FdPollItemInfo;
// Opaque; valid from addPollItem until delPollItem.
using FdPollItemHandle = FdPollItemInfo*;

class FdPollGrp
{
public:
   using Callback = std::function<void(FdPollEventMask)>;

   // Without a name (or with "poll", "event" or "fdset") the default kind,
   // which is poll(). Other names are logged and get the default kind too.
   static std::unique_ptr<FdPollGrp> create(const char* implName = nullptr);

   FdPollGrp();
   virtual ~FdPollGrp();
   FdPollGrp(const FdPollGrp&) = delete;
   FdPollGrp& operator=(const FdPollGrp&) = delete;

   const char* getImplName() const { return "poll"; }

   // Null when fd is invalid or item is null (logged). One descriptor may be
   // registered only once.
   FdPollItemHandle addPollItem(Socket fd, FdPollEventMask newMask, FdPollItemIf* item);
   FdPollItemHandle addPollItem(Socket fd, FdPollEventMask newMask, Callback callback);
   void modPollItem(FdPollItemHandle handle, FdPollEventMask newMask);
   // Safe inside a processPollEvent, for any item (the current one
   // included): a removed item is not called again.
   void delPollItem(FdPollItemHandle handle);

   // Waits up to ms (negative: without limit) and calls each ready item
   // once. True when at least one item was called. Interrupted waits
   // (EINTR) return false.
   bool waitAndProcess(int ms);

   std::size_t itemCount() const;

private:
   void sweepDeleted();

   std::vector<std::unique_ptr<FdPollItemInfo>> mItems;
   bool mProcessing = false;
   bool mHaveDeleted = false;
};

} // namespace resip
