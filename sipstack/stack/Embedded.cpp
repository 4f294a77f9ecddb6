/*
 * Converts URI component text between wire form, plain bytes and a comparison form, and splits or
 * joins the header list of a URI. encode(), decode() and canonical() each walk the text once and
 * share isEscapeAt() to tell a real escape from a stray '%'. parseHeaders() leaves escapes intact,
 * so its callers get wire text, while encodeHeaders() escapes through encode().
 */
#include "sipstack/stack/Embedded.h"

#include <cstring>

namespace resip
{

const char* const Embedded::userChars = "&=+$,;?/";
const char* const Embedded::passwordChars = "&=+$,";
const char* const Embedded::paramChars = "[]/:&+$";
const char* const Embedded::headerChars = "[]/?:+$";

namespace
{
const char kHex[] = "0123456789ABCDEF";
const char* const kMarks = "-_.!~*'()";
const char* const kReserved = ";/?:@&=+$,";

bool isAlnum(unsigned char c)
{
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hexValue(char c)
{
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

bool isEscapeAt(const Data& text, std::size_t i)
{
   // Both hex digits must lie inside the text: "%4" is no escape, and i + 2 is checked against
   // size() before either digit is read.
   return i + 2 < text.size() && text[i] == '%' && hexValue(text[i + 1]) >= 0 &&
          hexValue(text[i + 2]) >= 0;
}

void appendEscape(Data& out, unsigned char c)
{
   out += '%';
   out += kHex[c >> 4];
   out += kHex[c & 0x0f];
}
} // namespace

Data Embedded::encode(const Data& text, const char* allowed)
{
   Data out;
   out.reserve(text.size());
   for (std::size_t i = 0; i < text.size(); ++i)
   {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '%' && isEscapeAt(text, i))
      {
         // Only the '%' is copied here; its two hex digits pass through as alphanumerics in the
         // next two rounds, so "%41" stays "%41".
         out += '%';
      }
      else if (c != 0 && (isAlnum(c) || std::strchr(kMarks, c) || std::strchr(allowed, c)))
      {
         out += static_cast<char>(c);
      }
      else
      {
         appendEscape(out, c);
      }
   }
   return out;
}

Data Embedded::decode(const Data& text)
{
   Data out;
   out.reserve(text.size());
   for (std::size_t i = 0; i < text.size(); ++i)
   {
      if (isEscapeAt(text, i))
      {
         out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
         i += 2;
      }
      else
      {
         out += text[i];
      }
   }
   return out;
}

Data Embedded::canonical(const Data& text)
{
   Data out;
   out.reserve(text.size());
   for (std::size_t i = 0; i < text.size(); ++i)
   {
      if (isEscapeAt(text, i))
      {
         const unsigned char c = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
         // strchr() would match NUL with the string's terminator, so zero is tested first. "%41"
         // becomes "A", while "%3b" becomes "%3B" and so stays distinct from a bare ';'.
         if (c != 0 && c != '%' && !std::strchr(kReserved, c))
         {
            out += static_cast<char>(c);
         }
         else
         {
            appendEscape(out, c);
         }
         i += 2;
      }
      else if (text[i] == '%')
      {
         appendEscape(out, '%');
      }
      else
      {
         out += text[i];
      }
   }
   return out;
}

Embedded::Headers Embedded::parseHeaders(const char* text, std::size_t length)
{
   Headers headers;
   std::size_t start = 0;
   while (start <= length)
   {
      std::size_t end = start;
      while (end < length && text[end] != '&') ++end;
      if (end > start)
      {
         const char* piece = text + start;
         const std::size_t pieceLength = end - start;
         // Splits at the first '=', so "a=b=c" gives name "a" and value "b=c". The search is
         // bounded by the piece's length, as text needs no terminator.
         const void* eq = std::memchr(piece, '=', pieceLength);
         Header h;
         if (eq)
         {
            const std::size_t nameLength = static_cast<const char*>(eq) - piece;
            h.name = Data(piece, nameLength);
            h.value = Data(piece + nameLength + 1, pieceLength - nameLength - 1);
         }
         else
         {
            h.name = Data(piece, pieceLength);
         }
         headers.push_back(std::move(h));
      }
      start = end + 1;
   }
   return headers;
}

Data Embedded::encodeHeaders(const Headers& headers)
{
   Data out;
   bool first = true;
   for (const Header& h : headers)
   {
      if (!first) out += '&';
      first = false;
      // headerChars holds neither '&' nor '=', so inside a part they come out as %26 and %3D and
      // cannot be mistaken for the separators added here.
      out += encode(h.name, headerChars);
      out += '=';
      out += encode(h.value, headerChars);
   }
   return out;
}

} // namespace resip
