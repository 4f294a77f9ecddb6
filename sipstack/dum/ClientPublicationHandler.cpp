/*
 * Supplies the handler's out-of-line destructor and an onStaleUpdate that does nothing.
 */
#include "sipstack/dum/ClientPublicationHandler.h"

namespace resip
{

ClientPublicationHandler::~ClientPublicationHandler() = default;

void ClientPublicationHandler::onStaleUpdate(ClientPublicationHandle, const SipMessage&) {}

} // namespace resip
