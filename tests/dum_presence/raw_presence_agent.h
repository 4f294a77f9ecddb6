#pragma once
// A user agent of bare SIP text over one loopback socket, used as the other
// party of our DUM in presence tests: a publisher, a watcher, a caller or a
// callee through Kamailio. No SIP stack involved, so what it sees is what
// Kamailio sent, and a fault of our stack can neither hide nor fake it.
//
// Thread: owned by the test thread that made it.

#include "tests/support/RawSipPeer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace presence_test
{

using tovrin::test::PeerTransport;

// The status code of a response; 0 for a request or nothing.
int statusCode(const std::string& message);
// Everything after the blank line.
std::string bodyOf(const std::string& message);

class RawPresenceAgent
{
public:
   RawPresenceAgent(PeerTransport transport, std::uint16_t kamailioPort, std::string user);

   bool connected() const { return mConnected; }
   const std::string& user() const { return mUser; }
   std::string contact() const;
   std::string aor() const { return "sip:" + mUser + "@127.0.0.1"; }

   // REGISTER answering Kamailio's digest challenge; true on 200.
   bool registerWith(const std::string& password, unsigned expires = 120);

   // Requests; each is sent at once, with a Call-ID of its own.
   bool subscribe(const std::string& target, const std::string& event, const std::string& accept,
                  unsigned expires);
   bool publishPidf(const std::string& body, unsigned expires, const std::string& ifMatch = {});
   bool invite(const std::string& target);
   // ACK and BYE of the call answered by `ok` (the INVITE's 200), sent along
   // its Record-Route to the callee's Contact.
   bool ackCall(const std::string& ok);
   bool byeCall(const std::string& ok);

   // A whole PIDF document of this user with one tuple and the note.
   std::string pidfWithNote(const std::string& note) const;

   // The next final response whose CSeq method is `method` (provisional
   // ones skipped); requests that arrive meanwhile are kept for
   // awaitRequest. Empty when none came in time.
   std::string awaitResponse(const std::string& method,
                             std::chrono::milliseconds deadline = std::chrono::milliseconds(4000));
   // The next request of `method`; other requests are answered 200 and
   // dropped, stray responses dropped.
   std::string awaitRequest(const std::string& method,
                            std::chrono::milliseconds deadline = std::chrono::milliseconds(4000));
   // Answers a request received (To tag added when it has none); an answer
   // to an INVITE carries its Record-Route and our Contact.
   bool answer(const std::string& request, int code, const std::string& reason,
               const std::string& extraHeaders = {});

private:
   std::string via();
   std::string nextMessage(std::chrono::steady_clock::time_point until);
   bool sendRequest(const std::string& method, const std::string& requestUri, const std::string& from,
                    const std::string& to, const std::string& callId, unsigned cseq,
                    const std::string& headers, const std::string& contentType = {},
                    const std::string& body = {});
   std::string registrarUri() const;

   PeerTransport mTransport;
   std::uint16_t mPort;
   std::string mUser;
   tovrin::test::RawSipPeer mSocket;
   bool mConnected = false;
   std::string mTag;
   unsigned mBranch = 0;
   unsigned mRegisterCseq = 0;
   unsigned mSubscribeCseq = 0;
   unsigned mPublishCseq = 0;
   unsigned mInviteCseq = 0;
   std::deque<std::string> mRequests; // received, not yet taken
};

} // namespace presence_test
