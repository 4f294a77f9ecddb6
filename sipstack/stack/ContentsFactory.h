#pragma once
// The table that maps a body's MIME type to the subclass that reads it.
// Keys are "type/subtype" in lower case, so lookups ignore case. The
// built-in types (application/sdp, text/plain, message/sipfrag,
// application/dtmf-relay, application/hook-flash,
// application/media_control+xml, multipart/mixed, multipart/alternative,
// multipart/signed) are in the table from the first lookup on; further
// types are added with registerType.
//
// The table only builds incoming bodies. Code that sends a body builds the
// object it wants itself (an outgoing DTMF INFO body is a GenericContents).
//
// Threads: any thread may look up or register; a mutex guards the table.

#include "sipstack/stack/Contents.h"

namespace resip
{

class ContentsFactory
{
public:
   // A new body for the bytes; GenericContents when no subclass is
   // registered for the type. Never null; the caller owns it.
   static Contents* create(const Mime& type, const HeaderFieldValue& body);
   static void registerType(const Mime& type, Contents::Factory factory);
   // Whether a subclass (not the generic fallback) is registered.
   static bool isRegistered(const Mime& type);
};

} // namespace resip
