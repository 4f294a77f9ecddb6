#pragma once
// The table behind every handle: id -> live object. Ids come from a counter
// and are never given out twice, so a handle kept after its object died can
// never find a newer object by accident.
//
// The table itself is shared with the handles (they keep only a weak
// reference), so a handle that outlives its manager simply becomes invalid
// instead of pointing into freed memory.
//
// Threads: the DUM thread only (objects register, unregister and are looked
// up there); no lock.

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "sipstack/rutil/Data.h"

namespace resip
{

class Handled;

class HandleManager
{
public:
   using Id = UInt64;
   // Never handed out; the id of a handle that names nothing.
   static constexpr Id InvalidId = 0;

   // What handles hold on to (weakly).
   class Table
   {
   public:
      // nullptr when the id names no live object.
      Handled* find(Id id) const noexcept;
      std::size_t size() const noexcept { return mObjects.size(); }

   private:
      friend class HandleManager;
      std::unordered_map<Id, Handled*> mObjects;
   };

   HandleManager();
   virtual ~HandleManager();
   HandleManager(const HandleManager&) = delete;
   HandleManager& operator=(const HandleManager&) = delete;

   // Live objects in the table.
   std::size_t handleCount() const noexcept { return mTable->size(); }
   Handled* find(Id id) const noexcept { return mTable->find(id); }
   std::weak_ptr<const Table> table() const noexcept { return mTable; }

private:
   friend class Handled;
   Id create(Handled* object);
   void remove(Id id) noexcept;

   std::shared_ptr<Table> mTable;
   Id mNextId = 1;
};

} // namespace resip
