/*
 * Wait and Wake meet on one auto-reset event, so several wakes before a wait end only one wait.
 */
#include "sdkcore/tovrin/tvrn_rtc/nullsocketserver.h"

namespace tvrn_rtc
{

NullSocketServer::NullSocketServer() : mEvent(false, false)
{
}

void NullSocketServer::AttachQueue(MessageQueue*)
{
}

bool NullSocketServer::Wait(int ms, bool)
{
   mEvent.Wait(ms);
   return true;
}

void NullSocketServer::Wake()
{
   mEvent.Set();
}

} // namespace tvrn_rtc
