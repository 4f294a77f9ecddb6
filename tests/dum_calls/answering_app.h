#pragma once
// The callee of the call tests: the test application of the invite tests,
// which also takes each incoming call (200) as soon as it has answered the
// INVITE's offer.
//
// Threads: the callbacks run on its DUM's thread; the test reads the
// recorded events through the Recorder and acts through DumNode::run.

#include "tests/dum_invite/call_app.h"

namespace calls_test
{

class AnsweringApp : public invite_test::CallApp
{
public:
   explicit AnsweringApp(const char* side = "callee") : CallApp(side) {}
   void onOffer(resip::InviteSessionHandle h, const resip::SipMessage& msg,
                const resip::SdpContents& sdp) override
   {
      CallApp::onOffer(h, msg, sdp);
      if (lastServer.isValid() && !lastServer->isAccepted() && lastServer.getId() == h.getId())
      {
         lastServer->accept();
      }
   }
};

} // namespace calls_test
