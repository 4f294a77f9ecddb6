/*
 * Destroying a handler asks the queue manager to clear messages addressed to it.
 */
#include "sdkcore/tovrin/tvrn_rtc/messagehandler.h"

#include "sdkcore/tovrin/tvrn_rtc/messagequeuemanager.h"

namespace tvrn_rtc
{

MessageHandler::~MessageHandler()
{
   MessageQueueManager::Clear(this);
}

} // namespace tvrn_rtc
