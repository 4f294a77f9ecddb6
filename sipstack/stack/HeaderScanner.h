#pragma once
// Splits the head of one SIP message into its start line and header lines:
// empty lines before the start line are skipped, CRLF or a bare LF end a
// line, folded lines are joined in place (their line breaks become blanks),
// names are trimmed, values have no surrounding blanks. Shared by the
// datagram framing of SipMessage::make and the stream framer.
//
// Threads: stateless functions; the buffer belongs to the caller.

#include <cstddef>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/HeaderFieldValue.h"

namespace resip
{

class HeaderScanner
{
public:
   enum Result
   {
      Complete,   // the empty line after the headers was found
      Incomplete, // the buffer ends before it
      Bad         // a line that cannot be a header line (reason says why)
   };

   // Called once per header line: name and value views into the buffer.
   using HeaderCallback = void (*)(void* context, const HeaderFieldValue& name,
                                   const HeaderFieldValue& value);

   // Scans buf[0, len). On Complete, startLine is the start line and
   // bodyOffset the offset of the first byte after the empty line. Fold
   // breaks are overwritten with blanks, so buf must be writable; a repeated
   // scan of the same bytes gives the same result.
   static Result scan(char* buf, std::size_t len, HeaderFieldValue& startLine,
                      std::size_t& bodyOffset, HeaderCallback onHeader, void* context,
                      Data* reason);

   // Strict decimal Content-Length: digits only, at most 4294967295.
   static bool readContentLength(const HeaderFieldValue& value, std::size_t& length);
};

} // namespace resip
