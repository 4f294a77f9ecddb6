#include "sipstack/dum/HandleManager.h"

namespace resip
{

Handled* HandleManager::Table::find(Id id) const noexcept
{
   auto it = mObjects.find(id);
   return it == mObjects.end() ? nullptr : it->second;
}

HandleManager::HandleManager() : mTable(std::make_shared<Table>())
{
}

// Objects still registered stay alive (their owners delete them); their
// handles turn invalid because the table goes with the manager.
HandleManager::~HandleManager() = default;

HandleManager::Id HandleManager::create(Handled* object)
{
   const Id id = mNextId++;
   mTable->mObjects.emplace(id, object);
   return id;
}

void HandleManager::remove(Id id) noexcept
{
   mTable->mObjects.erase(id);
}

} // namespace resip
