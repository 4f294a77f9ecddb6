#pragma once
// A copyable reference to an object in a HandleManager's table: the table
// (weakly) plus the object's id. A handle never keeps its object alive; it
// turns invalid the moment the object is destroyed, and asking isValid() is
// always safe. Reaching through an invalid handle throws HandleException.
//
// Handles are ordered and compared by id, so they can key maps and sets.
//
// Threads: copied anywhere, but tested and dereferenced only on the thread
// of its HandleManager (the DUM thread).

#include <memory>
#include <type_traits>

#include "sipstack/dum/HandleException.h"
#include "sipstack/dum/HandleManager.h"
#include "sipstack/dum/Handled.h"

namespace resip
{

template <class T>
class Handle
{
public:
   using Id = HandleManager::Id;

   // Names nothing: isValid() is false.
   Handle() = default;
   Handle(const HandleManager& manager, Id id) : mTable(manager.table()), mId(id) {}

   // A handle to a derived usage converts to a handle of its base.
   template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
   Handle(const Handle<U>& other) : mTable(other.mTable), mId(other.mId)
   {
   }

   bool isValid() const noexcept { return lookup() != nullptr; }

   T* get() const
   {
      Handled* object = lookup();
      if (object == nullptr)
      {
         throw HandleException(mId == HandleManager::InvalidId
                                  ? Data("Reference to an uninitialized handle")
                                  : Data("Stale handle: object ") + Data(mId) + " is gone",
                               __FILE__, __LINE__);
      }
      return static_cast<T*>(object);
   }
   T* operator->() const { return get(); }
   T& operator*() const { return *get(); }

   Id getId() const noexcept { return mId; }

   bool operator==(const Handle& other) const noexcept
   {
      return mId == other.mId && !mTable.owner_before(other.mTable) &&
             !other.mTable.owner_before(mTable);
   }
   bool operator!=(const Handle& other) const noexcept { return !(*this == other); }
   bool operator<(const Handle& other) const noexcept
   {
      if (mId != other.mId)
      {
         return mId < other.mId;
      }
      return mTable.owner_before(other.mTable);
   }

   static Handle NotValid() { return Handle(); }

private:
   template <class U>
   friend class Handle;

   Handled* lookup() const noexcept
   {
      if (mId == HandleManager::InvalidId)
      {
         return nullptr;
      }
      std::shared_ptr<const HandleManager::Table> table = mTable.lock();
      return table ? table->find(mId) : nullptr;
   }

   std::weak_ptr<const HandleManager::Table> mTable;
   Id mId = HandleManager::InvalidId;
};

} // namespace resip
