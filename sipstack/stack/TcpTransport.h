#pragma once
// SIP over plain TCP.
//
// Threads: the stack thread only (see Transport).

#include "sipstack/stack/TcpBaseTransport.h"

namespace resip
{

class TcpTransport : public TcpBaseTransport
{
public:
   TcpTransport(AbstractFifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                const Data& interfaceObj, AfterSocketCreationFuncPtr socketFunc = nullptr,
                unsigned int transportFlags = 0);
   ~TcpTransport() override;

   TransportType transport() const override { return TCP; }

protected:
   std::unique_ptr<Connection> createConnection(const Tuple& who, Socket fd, bool server) override;
};

} // namespace resip
