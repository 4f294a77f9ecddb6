/*
 * Supplies a fixed brief text, which DumCommandAdapter's encode also prints unless a subclass
 * overrides encodeBrief.
 */
#include "sipstack/dum/DumCommand.h"

namespace resip
{

DumCommand::~DumCommand() = default;

EncodeStream& DumCommand::encodeBrief(EncodeStream& str) const
{
   return str << "DumCommand";
}

DumCommandAdapter::~DumCommandAdapter() = default;

} // namespace resip
