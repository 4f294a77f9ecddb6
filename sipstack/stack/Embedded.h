#pragma once
// Escaping of URI components and the embedded headers of a URI
// ("sip:bob@host?Replaces=abc%40host%3Bto-tag%3D1&Subject=hi").
//
// Every component keeps its bytes as written on the wire (escapes intact);
// these functions turn text into that form, back to plain text, and into a
// canonical form for comparisons where an escaped unreserved character
// equals the character itself.
//
// Threads: pure functions; any thread.

#include <utility>
#include <vector>

#include "sipstack/rutil/Data.h"

namespace resip
{

class Embedded
{
public:
   // Characters besides letters, digits and the unreserved marks
   // ("-_.!~*'()") that each URI component may carry unescaped.
   static const char* const userChars;      // "&=+$,;?/"
   static const char* const passwordChars;  // "&=+$,"
   static const char* const paramChars;     // "[]/:&+$"
   static const char* const headerChars;    // "[]/?:+$"

   // Escapes every byte that the component may not carry. An escape that is
   // already there ("%41") stays as it is, so encoding is idempotent on
   // wire text; a '%' without two hex digits after it becomes "%25".
   static Data encode(const Data& text, const char* allowed);
   // Plain text: every "%XX" becomes its byte.
   static Data decode(const Data& text);
   // The comparison form: escapes of characters outside the reserved set
   // are decoded; reserved characters, NUL and '%' itself stay escaped with
   // upper-case hex digits, so two texts are equivalent exactly when their
   // canonical forms are equal.
   static Data canonical(const Data& text);

   struct Header
   {
      Data name;   // as written
      Data value;  // as written (escaped)
   };
   using Headers = std::vector<Header>;

   // Splits "name=value&name2=value2" (the text after '?'). A header without
   // '=' gets an empty value; empty pieces ("a=1&&b=2") are skipped.
   static Headers parseHeaders(const char* text, std::size_t length);
   // "name=value&..." in wire form (each part escaped as needed).
   static Data encodeHeaders(const Headers& headers);
};

} // namespace resip
