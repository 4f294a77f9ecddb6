/*
 * Splits a multipart text at its boundary lines into parts, has the Contents factory build a body
 * for each, and writes them back between the same boundary lines. Parsing works on positions in
 * one copy of the text and fills a local list, which replaces mParts only once the closing
 * delimiter has been seen. Nested multiparts are read during their parent's parse, with a
 * per-thread counter limiting the depth. Accessors call checkParsed first, and those that let a
 * caller alter the body also call markChanged. The alternative and signed variants differ only in
 * their type and clone.
 */
#include "sipstack/stack/MultipartContents.h"

#include <ostream>

#include "sipstack/rutil/Random.h"
#include "stackext/Log.h"

namespace resip
{

namespace
{

[[noreturn]] void fail(const Data& why, int line)
{
   throw ParseException(Data("multipart: ") + why, __FILE__, line);
}

bool isBlank(char c)
{
   return c == ' ' || c == '\t';
}

bool isSdp(const Mime& type)
{
   return type.type().isEqualNoCase("application") && type.subType().isEqualNoCase("sdp");
}

Data withoutQuotes(const Data& value)
{
   // The size test keeps a lone quote character from counting as both the opening and the closing
   // one.
   if (value.size() >= 2 && value[0] == '"' && value[value.size() - 1] == '"')
   {
      return value.substr(1, value.size() - 2).unescaped();
   }
   return value;
}

// Position just past the end of the line starting at pos (LF or CRLF), or
// npos when only blanks may stand before it and something else does.
Data::size_type endOfDelimiterLine(const Data& text, Data::size_type pos)
{
   while (pos < text.size() && isBlank(text[pos]))
   {
      ++pos;
   }
   // The end of the text also ends the line, so the result may equal text.size().
   if (pos == text.size())
   {
      return pos;
   }
   if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
   {
      return pos + 2;
   }
   if (text[pos] == '\n')
   {
      return pos + 1;
   }
   // With boundary "abc", the line "--abcd" ends up here: 'd' follows the delimiter, so this is
   // ordinary text and not a boundary line.
   return Data::npos;
}

// The first delimiter at or after from that starts a line: the position of
// its "--", or npos.
Data::size_type findDelimiter(const Data& text, const Data& delimiter, Data::size_type from)
{
   if (from == 0 && text.prefix(delimiter))
   {
      return 0;
   }
   const Data needle = Data("\n") + delimiter;
   // The search starts one character early because the line feed before a delimiter standing
   // exactly at from is at from - 1. Without that step, the delimiter right after an empty part
   // would be missed.
   const Data::size_type start = from == 0 ? 0 : from - 1;
   const Data::size_type found = text.find(needle, start);
   return found == Data::npos ? Data::npos : found + 1;
}

// Nested multiparts are read with their parent, at most this deep: each level
// copies its text, so unbounded nesting would cost memory and stack without end.
constexpr int kMaxNesting = 16;
// Counts the multipart parses now active on this thread, one inside the other; separate threads do
// not affect each other's limit.
thread_local int tNesting = 0;

struct NestingGuard
{
   NestingGuard()
   {
      // The test comes before the increment: when a constructor throws, its destructor does not
      // run, so counting first would leave the counter one too high for later parses on this
      // thread. Sixteen levels pass and the seventeenth throws.
      if (tNesting >= kMaxNesting)
      {
         fail("nested too deep", __LINE__);
      }
      ++tNesting;
   }
   ~NestingGuard() { --tNesting; }
   NestingGuard(const NestingGuard&) = delete;
   NestingGuard& operator=(const NestingGuard&) = delete;
};

} // namespace

const Mime& MultipartMixedContents::getStaticType()
{
   static const Mime type("multipart", "mixed");
   return type;
}

MultipartMixedContents::MultipartMixedContents() : Contents(getStaticType())
{
}

MultipartMixedContents::MultipartMixedContents(const Mime& type) : Contents(type)
{
}

MultipartMixedContents::MultipartMixedContents(const HeaderFieldValue& body, const Mime& type)
   : Contents(body, type)
{
}

MultipartMixedContents::MultipartMixedContents(const MultipartMixedContents& other) : Contents(other)
{
   copyParts(other);
}

MultipartMixedContents& MultipartMixedContents::operator=(const MultipartMixedContents& other)
{
   // Without this test, self-assignment would lose the parts, since copyParts clears the list
   // before reading from other.
   if (this != &other)
   {
      Contents::operator=(other);
      copyParts(other);
   }
   return *this;
}

MultipartMixedContents::~MultipartMixedContents() = default;

// Parts hold their contents through unique_ptr, so a copy needs a clone of each; the virtual clone
// keeps the concrete class of every part. The two bodies share no part afterwards.
void MultipartMixedContents::copyParts(const MultipartMixedContents& other)
{
   mParts.clear();
   mParts.reserve(other.mParts.size());
   for (const Part& p : other.mParts)
   {
      mParts.push_back(Part{std::unique_ptr<Contents>(p.contents->clone()), p.headers});
   }
}

MultipartMixedContents* MultipartMixedContents::clone() const
{
   return new MultipartMixedContents(*this);
}

Data MultipartMixedContents::boundary() const
{
   const Mime& type = getType();
   if (!type.exists(p_boundary))
   {
      return Data::Empty;
   }
   return withoutQuotes(type.param(p_boundary));
}

void MultipartMixedContents::parse(ParseBuffer& pb)
{
   // Cleared before anything can throw, so a failed parse leaves no parts from an earlier one.
   mParts.clear();
   const NestingGuard nesting;
   const Data b = boundary();
   if (b.empty())
   {
      fail("no boundary parameter", __LINE__);
   }
   // Moves to the end so that data() from the start yields the whole body; from here on the work
   // is done on positions in text, not on the buffer.
   pb.skipToEnd();
   const Data text = pb.data(pb.start());
   const Data delimiter = Data("--") + b;

   std::vector<Part> parts;
   // Text before the first delimiter is passed over and not kept.
   Data::size_type at = findDelimiter(text, delimiter, 0);
   bool closed = false;
   while (at != Data::npos)
   {
      Data::size_type after = at + delimiter.size();
      // Two dashes right after the delimiter close the body, and whatever follows is not read. If
      // this is the first delimiter found, the body is valid and has no parts.
      if (text.substr(after, 2) == "--")
      {
         closed = true;
         break;
      }
      const Data::size_type partStart = endOfDelimiterLine(text, after);
      if (partStart == Data::npos)
      {
         // A line that only begins like the delimiter belongs to the text.
         at = findDelimiter(text, delimiter, after);
         continue;
      }
      // Looks for the delimiter that ends this part. Lines that merely begin like it are stepped
      // over and stay in the part, by the same test as for the opening line.
      Data::size_type next = findDelimiter(text, delimiter, partStart);
      while (next != Data::npos)
      {
         const Data::size_type nextAfter = next + delimiter.size();
         if (text.substr(nextAfter, 2) == "--" || endOfDelimiterLine(text, nextAfter) != Data::npos)
         {
            break;
         }
         next = findDelimiter(text, delimiter, nextAfter);
      }
      if (next == Data::npos)
      {
         fail("no closing boundary", __LINE__);
      }
      // The line end before a delimiter belongs to the delimiter.
      Data::size_type partEnd = next - 1;
      // Drops the CR of a CRLF as well. In "--b\r\n\r\nhi\r\n--b--", partStart is 5 and next is
      // 11; partEnd goes from 10 to 9, the empty line puts bodyStart at 7, and the body is the two
      // characters "hi".
      if (partEnd > partStart && text[partEnd - 1] == '\r')
      {
         --partEnd;
      }
      // Two delimiter lines in a row share one line end. In "--b\n--b--", partStart and next are
      // both 4, so partEnd would be 3 and the length below would wrap around; the part becomes
      // empty instead.
      if (partEnd < partStart)
      {
         partEnd = partStart;
      }

      // The part's header lines, up to the empty line.
      Part part;
      Mime partType("text", "plain");
      Data::size_type pos = partStart;
      Data::size_type bodyStart = partEnd;
      bool inHeaders = true;
      while (inHeaders)
      {
         // The part ended without an empty line, so all of it was header lines and its body is
         // empty.
         if (pos >= partEnd)
         {
            bodyStart = partEnd;
            break;
         }
         Data::size_type lineEnd = text.find('\n', pos);
         // The next line feed may belong to the delimiter or lie beyond it; the header line must
         // stop where the part does.
         if (lineEnd == Data::npos || lineEnd > partEnd)
         {
            lineEnd = partEnd;
         }
         Data::size_type contentEnd = lineEnd;
         if (contentEnd > pos && text[contentEnd - 1] == '\r')
         {
            --contentEnd;
         }
         // An empty line ends the headers. If it is the first line, the part has no headers and
         // keeps the default text/plain.
         if (contentEnd == pos)
         {
            bodyStart = lineEnd < partEnd ? lineEnd + 1 : partEnd;
            inHeaders = false;
            break;
         }
         Data line = text.substr(pos, contentEnd - pos);
         pos = lineEnd < partEnd ? lineEnd + 1 : partEnd;
         // Folded continuation lines join the header line.
         while (pos < partEnd && isBlank(text[pos]))
         {
            Data::size_type contEnd = text.find('\n', pos);
            if (contEnd == Data::npos || contEnd > partEnd)
            {
               contEnd = partEnd;
            }
            Data::size_type contContentEnd = contEnd;
            if (contContentEnd > pos && text[contContentEnd - 1] == '\r')
            {
               --contContentEnd;
            }
            // The fold becomes a single space: "Content-Disposition: a;" followed by "   b=c"
            // gives "Content-Disposition: a; b=c".
            line += ' ';
            line += Data(text.substr(pos, contContentEnd - pos)).trim();
            pos = contEnd < partEnd ? contEnd + 1 : partEnd;
         }
         const Data::size_type colon = line.find(':');
         if (colon == Data::npos || colon == 0)
         {
            fail(Data("part header line without a name: '") + line + "'", __LINE__);
         }
         Data name = line.substr(0, colon);
         name.trim();
         Data value = line.substr(colon + 1);
         value.trim();
         // "c" is SIP's compact form of Content-Type. This header is kept out of part.headers
         // because encodeParsed writes it from the part's own type and would otherwise send it
         // twice. If it is repeated, the last one counts.
         if (name.isEqualNoCase("Content-Type") || name.isEqualNoCase("c"))
         {
            // The copy keeps bytes of its own; reading it at once makes a bad
            // part type fail this body rather than the part later.
            partType = Mime(HeaderFieldValue(value.data(), value.size()), Headers::ContentType);
            partType.checkParsed();
         }
         else
         {
            part.headers.emplace_back(name, value);
         }
      }
      const Data body = text.substr(bodyStart, partEnd - bodyStart);
      part.contents.reset(Contents::createContents(partType, body));
      // Matches the alternative and signed variants too, as they derive from this class. The check
      // runs while this parse's NestingGuard is alive, which is how the depth adds up across
      // levels.
      if (const auto* nested = dynamic_cast<const MultipartMixedContents*>(part.contents.get()))
      {
         // A bad nested part fails alone, as it would when read later.
         nested->isWellFormed();
      }
      parts.push_back(std::move(part));
      // The loop above already accepted next as a real delimiter, so the following pass either
      // closes the body or starts another part there.
      at = next;
   }
   if (!closed)
   {
      fail(parts.empty() ? "no boundary line" : "no closing boundary", __LINE__);
   }
   // Reached only when the whole body was read; any failure above leaves mParts empty rather than
   // half filled.
   mParts = std::move(parts);
}

EncodeStream& MultipartMixedContents::encodeParsed(EncodeStream& str) const
{
   const Data b = boundary();
   for (const Part& p : mParts)
   {
      str << "--" << b << "\r\n";
      str << "Content-Type: ";
      // The type is taken from the part itself, so a change made to it through part() shows up in
      // its header.
      p.contents->getType().encode(str);
      str << "\r\n";
      for (const auto& [name, value] : p.headers)
      {
         str << name << ": " << value << "\r\n";
      }
      str << "\r\n";
      p.contents->encode(str);
      // This line end belongs to the delimiter that follows. The parser strips exactly one, so a
      // body that ends in its own line break keeps it when read back.
      str << "\r\n";
   }
   return str << "--" << b << "--\r\n";
}

std::vector<const Contents*> MultipartMixedContents::parts() const
{
   checkParsed();
   std::vector<const Contents*> out;
   out.reserve(mParts.size());
   for (const Part& p : mParts)
   {
      out.push_back(p.contents.get());
   }
   return out;
}

std::size_t MultipartMixedContents::numParts() const
{
   checkParsed();
   return mParts.size();
}

const Contents& MultipartMixedContents::part(std::size_t index) const
{
   checkParsed();
   // at() throws std::out_of_range for an index past the last part.
   return *mParts.at(index).contents;
}

Contents& MultipartMixedContents::part(std::size_t index)
{
   checkParsed();
   markChanged();
   return *mParts.at(index).contents;
}

const MultipartMixedContents::PartHeaders& MultipartMixedContents::partHeaders(std::size_t index) const
{
   checkParsed();
   return mParts.at(index).headers;
}

// An existing boundary is kept, so only a body that has none gets a random one.
void MultipartMixedContents::ensureBoundary()
{
   if (boundary().empty())
   {
      typeForChange().param(p_boundary) = Random::getRandomHex(12);
   }
}

void MultipartMixedContents::addPart(std::unique_ptr<Contents> part, PartHeaders headers)
{
   checkParsed();
   markChanged();
   // A null pointer adds no part and creates no boundary.
   if (!part)
   {
      return;
   }
   ensureBoundary();
   mParts.push_back(Part{std::move(part), std::move(headers)});
}

void MultipartMixedContents::addPart(const Contents& part)
{
   // Adds a clone, so the caller keeps its own object and later changes to it do not reach this
   // body.
   addPart(std::unique_ptr<Contents>(part.clone()));
}

void MultipartMixedContents::clearParts()
{
   checkParsed();
   markChanged();
   mParts.clear();
}

// Searches depth first in part order: an SDP part inside a nested multipart at index 0 is found
// before a plain one at index 1.
const Contents* MultipartMixedContents::findSdpPart() const
{
   checkParsed();
   for (const Part& p : mParts)
   {
      if (isSdp(p.contents->getType()))
      {
         return p.contents.get();
      }
      if (const auto* nested = dynamic_cast<const MultipartMixedContents*>(p.contents.get()))
      {
         // A malformed nested body is passed over so that SDP in a later part can still be found.
         if (!nested->isWellFormed())
         {
            continue;
         }
         if (const Contents* found = nested->findSdpPart())
         {
            return found;
         }
      }
   }
   return nullptr;
}

Contents* MultipartMixedContents::findSdpPart()
{
   // The part may be changed through the pointer.
   const Contents* found = static_cast<const MultipartMixedContents*>(this)->findSdpPart();
   if (found)
   {
      markChanged();
   }
   return const_cast<Contents*>(found);
}

const Mime& MultipartAlternativeContents::getStaticType()
{
   static const Mime type("multipart", "alternative");
   return type;
}

MultipartAlternativeContents::MultipartAlternativeContents() : MultipartMixedContents(getStaticType())
{
}

MultipartAlternativeContents::MultipartAlternativeContents(const HeaderFieldValue& body, const Mime& type)
   : MultipartMixedContents(body, type)
{
}

// Needed for copyParts: without this override, cloning a part of this class would yield a plain
// MultipartMixedContents.
MultipartAlternativeContents* MultipartAlternativeContents::clone() const
{
   return new MultipartAlternativeContents(*this);
}

const Mime& MultipartSignedContents::getStaticType()
{
   static const Mime type("multipart", "signed");
   return type;
}

MultipartSignedContents::MultipartSignedContents() : MultipartMixedContents(getStaticType())
{
}

MultipartSignedContents::MultipartSignedContents(const HeaderFieldValue& body, const Mime& type)
   : MultipartMixedContents(body, type)
{
}

MultipartSignedContents* MultipartSignedContents::clone() const
{
   return new MultipartSignedContents(*this);
}

const Contents* findSdpBody(const Contents* body)
{
   if (!body)
   {
      return nullptr;
   }
   if (isSdp(body->getType()))
   {
      return body;
   }
   if (const auto* multi = dynamic_cast<const MultipartMixedContents*>(body))
   {
      // A malformed multipart gives null here, the same answer as a body without SDP, so callers
      // cannot tell the two apart by the result.
      return multi->isWellFormed() ? multi->findSdpPart() : nullptr;
   }
   return nullptr;
}

} // namespace resip
