#include "sipstack/stack/HeaderScanner.h"

#include <cstring>

namespace resip
{
namespace
{

// RFC 3261 token characters.
bool isTokenChar(unsigned char c)
{
   if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
   {
      return true;
   }
   switch (c)
   {
      case '-':
      case '.':
      case '!':
      case '%':
      case '*':
      case '_':
      case '+':
      case '`':
      case '\'':
      case '~':
         return true;
      default:
         return false;
   }
}

inline bool isBlank(char c)
{
   return c == ' ' || c == '\t';
}

// End of the line starting at p: the position of its CR or LF, or end.
inline const char* lineEnd(const char* p, const char* end)
{
   const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
   const char* e = lf ? static_cast<const char*>(lf) : end;
   if (e > p && e < end && e[-1] == '\r')
   {
      --e;
   }
   else if (!lf)
   {
      // A lone CR may end the buffer mid-line; it is still part of the break.
      if (e > p && e[-1] == '\r')
      {
         --e;
      }
   }
   return e;
}

// Past the line break at e (CRLF, LF or a final CR); returns nullptr when
// the buffer ends before a complete break.
inline char* skipBreak(char* e, char* end)
{
   if (e >= end)
   {
      return nullptr;
   }
   if (*e == '\r')
   {
      if (e + 1 >= end)
      {
         return nullptr;
      }
      if (e[1] == '\n')
      {
         return e + 2;
      }
      return nullptr;
   }
   return e + 1; // '\n'
}

} // namespace

HeaderScanner::Result HeaderScanner::scan(char* buf, std::size_t len, HeaderFieldValue& startLine,
                                          std::size_t& bodyOffset, HeaderCallback onHeader,
                                          void* context, Data* reason)
{
   char* p = buf;
   char* const end = buf + len;

   // Empty lines before the start line are ignored (keep-alives, stray CRLFs).
   while (p < end && (*p == '\r' || *p == '\n'))
   {
      ++p;
   }
   if (p >= end)
   {
      return Incomplete;
   }
   char* e = const_cast<char*>(lineEnd(p, end));
   char* next = skipBreak(e, end);
   if (!next)
   {
      return Incomplete;
   }
   if (isBlank(*p))
   {
      if (reason)
      {
         *reason = "start line begins with a blank";
      }
      return Bad;
   }
   startLine = HeaderFieldValue(p, static_cast<std::size_t>(e - p));
   p = next;

   for (;;)
   {
      if (p >= end)
      {
         return Incomplete;
      }
      // The empty line that ends the headers.
      if (*p == '\n')
      {
         bodyOffset = static_cast<std::size_t>(p + 1 - buf);
         return Complete;
      }
      if (*p == '\r')
      {
         if (p + 1 >= end)
         {
            return Incomplete;
         }
         if (p[1] == '\n')
         {
            bodyOffset = static_cast<std::size_t>(p + 2 - buf);
            return Complete;
         }
         if (reason)
         {
            *reason = "bare CR in the header section";
         }
         return Bad;
      }
      if (isBlank(*p))
      {
         if (reason)
         {
            *reason = "continuation line without a header";
         }
         return Bad;
      }

      // One logical header line, with its folded continuations joined.
      char* lineStart = p;
      char* valueEnd;
      for (;;)
      {
         e = const_cast<char*>(lineEnd(p, end));
         next = skipBreak(e, end);
         if (!next || next >= end)
         {
            // The line or the next line's first byte is not here yet.
            return Incomplete;
         }
         if (isBlank(*next))
         {
            // A fold: the break becomes blanks, the line goes on.
            for (char* q = e; q < next; ++q)
            {
               *q = ' ';
            }
            p = next;
            continue;
         }
         valueEnd = e;
         p = next;
         break;
      }

      char* colon = static_cast<char*>(std::memchr(lineStart, ':', static_cast<std::size_t>(valueEnd - lineStart)));
      if (!colon)
      {
         if (reason)
         {
            *reason = "header line without a colon";
         }
         return Bad;
      }
      char* nameEnd = colon;
      while (nameEnd > lineStart && isBlank(nameEnd[-1]))
      {
         --nameEnd;
      }
      if (nameEnd == lineStart)
      {
         if (reason)
         {
            *reason = "header line without a name";
         }
         return Bad;
      }
      for (char* q = lineStart; q < nameEnd; ++q)
      {
         if (!isTokenChar(static_cast<unsigned char>(*q)))
         {
            if (reason)
            {
               *reason = "bad character in a header name";
            }
            return Bad;
         }
      }
      char* v = colon + 1;
      while (v < valueEnd && isBlank(*v))
      {
         ++v;
      }
      char* ve = valueEnd;
      while (ve > v && isBlank(ve[-1]))
      {
         --ve;
      }
      if (onHeader)
      {
         onHeader(context, HeaderFieldValue(lineStart, static_cast<std::size_t>(nameEnd - lineStart)),
                  HeaderFieldValue(v, static_cast<std::size_t>(ve - v)));
      }
   }
}

bool HeaderScanner::readContentLength(const HeaderFieldValue& value, std::size_t& length)
{
   if (value.mLength == 0)
   {
      return false;
   }
   unsigned long long v = 0;
   for (std::size_t i = 0; i < value.mLength; ++i)
   {
      const char c = value.mField[i];
      if (c < '0' || c > '9')
      {
         return false;
      }
      v = v * 10 + static_cast<unsigned long long>(c - '0');
      if (v > 0xFFFFFFFFull)
      {
         return false;
      }
   }
   length = static_cast<std::size_t>(v);
   return true;
}

} // namespace resip
