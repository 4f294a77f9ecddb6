/*
 * Supplies what plain TCP adds to the shared stream transport: the constructor passes on the TCP
 * type with no TLS domain, and createConnection picks the plain Connection class.
 */
#include "sipstack/stack/TcpTransport.h"

namespace resip
{

TcpTransport::TcpTransport(AbstractFifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                           const Data& interfaceObj, AfterSocketCreationFuncPtr socketFunc,
                           unsigned int transportFlags)
   : TcpBaseTransport(rxFifo, TCP, portNum, version, interfaceObj, Data::Empty, socketFunc,
                      transportFlags)
{
}

TcpTransport::~TcpTransport() = default;

std::unique_ptr<Connection>
TcpTransport::createConnection(const Tuple& who, Socket fd, bool server)
{
   // The connection keeps reporting to this transport.
   return std::make_unique<Connection>(*this, who, fd, server);
}

} // namespace resip
