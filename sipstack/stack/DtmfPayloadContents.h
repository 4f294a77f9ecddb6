#pragma once
// resip::DtmfPayloadContents: a received "application/dtmf-relay" INFO body
// ("Signal=5\r\nDuration=160\r\n") or a received hook flash ("Signal=hf").
//
// Reading rules: one "name=value" per line, lines ended by LF or CRLF,
// blanks around names, '=' and values ignored, names in any case, unknown
// names skipped. Signal is required: one visible character (a to d are
// taken as A to D) or "hf" for a hook flash. Duration is optional (0 when
// absent) and must be a decimal number of milliseconds that fits an int.
// Anything else makes the body unreadable (ParseException).
//
// The factory makes this class only for incoming bodies; an outgoing DTMF
// body is a GenericContents with the text formatted by the sender.
//
// Threads: as Contents (one thread at a time).

#include "sipstack/stack/Contents.h"

namespace resip
{

class DtmfPayloadContents : public Contents
{
public:
   class DtmfPayload
   {
   public:
      // The button a hook flash reports: the letter after D, so that the
      // usual key numbering (0-9, *, #, A-D as 0 to 15) continues to 16,
      // the telephone-event code of a flash.
      static constexpr char HookFlashButton = 'E';

      DtmfPayload() = default;
      DtmfPayload(char button, int duration);

      char getButton() const { return mButton; }
      int getDuration() const { return mDuration; }
      bool isHookFlash() const { return mHookFlash; }

      void parse(ParseBuffer& pb);
      EncodeStream& encode(EncodeStream& str) const;

   private:
      char mButton = 0;
      int mDuration = 0;
      bool mHookFlash = false;
   };

   // The type application/dtmf-relay.
   static const Mime& getStaticType();

   DtmfPayloadContents(const HeaderFieldValue& body, const Mime& type);
   DtmfPayloadContents(const DtmfPayloadContents&) = default;
   DtmfPayloadContents& operator=(const DtmfPayloadContents&) = default;
   ~DtmfPayloadContents() override;

   DtmfPayloadContents* clone() const override;
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   const DtmfPayload& getDtmfPayload() const;
   DtmfPayload& getDtmfPayload();

private:
   DtmfPayload mPayload;
};

} // namespace resip
