/*
 * Turns wire bytes into a message whose headers are parsed late, and writes such a message back
 * out. Framing copies the bytes, notes each header line in mLines and groups the lines by header
 * in mSlots; a slot's container is filled from its lines on first access. Encoding replays the raw
 * lines of unchanged headers and asks the container for changed ones. Lines, names and the body
 * are views into mBuffers, so bytes must be stored there for a view to last. Slots are addressed
 * by index, so removed ones are marked and stay in place.
 */
#include "sipstack/stack/SipMessage.h"

#include <sstream>

#include "sipstack/rutil/ParseBuffer.h"
#include "sipstack/stack/Contents.h"
#include "sipstack/stack/HeaderScanner.h"
#include "sipstack/stack/HeaderTypes.h"
#include "stackext/Log.h"

namespace resip
{
namespace
{

using ContainerFactory = ParserContainerBase* (*)(Headers::Type);

template <class T>
ParserContainerBase* makeContainer(Headers::Type type)
{
   return new ParserContainer<T>(type);
}

// Maps a header type to the function that builds its container, for code that knows the type only
// at run time. The empty braces null every entry first, so a type missing from the tag list has no
// factory. Extension headers do not use the table; they get a StringCategory container.
struct FactoryTable
{
   std::array<ContainerFactory, Headers::MAX_HEADERS> make{};
   FactoryTable()
   {
#define RESIP_HEADER_FACTORY(tag_, cat_, type_, multi_) make[Headers::type_] = &makeContainer<cat_>;
      RESIP_HEADER_TAGS(RESIP_HEADER_FACTORY)
#undef RESIP_HEADER_FACTORY
   }
};

const FactoryTable& factories()
{
   // Built on the first call, so it does not depend on the order in which static objects of other
   // files are initialised.
   static const FactoryTable t;
   return t;
}

// The prefix that marks a branch as made by RFC 3261 rules; the text after it serves as the
// transaction id.
const Data kMagicCookie("z9hG4bK");

// Splits a comma-joined line into its values: commas inside quotes, angle
// brackets or a comment do not separate. Empty pieces are dropped.
template <class F>
void splitOnCommas(const HeaderFieldValue& v, F add)
{
   // The pieces are views into the line, not copies. For example "A, B" <sip:a,b@x>, <sip:c@y>
   // gives two values: the first comma is inside quotes, the second inside angle brackets, and
   // only the third separates.
   const char* p = v.mField;
   const char* const end = p + v.mLength;
   const char* start = p;
   bool quoted = false;
   int angle = 0;
   int paren = 0;
   auto emit = [&](const char* from, const char* to) {
      // Trimming comes before the emptiness test, so "a, ,b" yields just a and b: the middle piece
      // is a single space and shrinks to nothing.
      while (from < to && (*from == ' ' || *from == '\t'))
      {
         ++from;
      }
      while (to > from && (to[-1] == ' ' || to[-1] == '\t'))
      {
         --to;
      }
      if (to > from)
      {
         add(HeaderFieldValue(from, static_cast<std::size_t>(to - from)));
      }
   };
   for (; p < end; ++p)
   {
      const char c = *p;
      if (quoted)
      {
         // A backslash takes the next character with it, so an escaped quote does not end the
         // quoted text. The bound keeps a backslash at the very end of the line from stepping past
         // it.
         if (c == '\\' && p + 1 < end)
         {
            ++p;
         }
         else if (c == '"')
         {
            quoted = false;
         }
         continue;
      }
      switch (c)
      {
         case '"':
            quoted = true;
            break;
         case '<':
            ++angle;
            break;
         case '>':
            // A stray closing bracket is ignored. A negative depth would never equal zero at the
            // next comma, and the rest of the line would stay in one piece.
            if (angle > 0)
            {
               --angle;
            }
            break;
         case '(':
            ++paren;
            break;
         case ')':
            if (paren > 0)
            {
               --paren;
            }
            break;
         case ',':
            if (angle == 0 && paren == 0)
            {
               emit(start, p);
               start = p + 1;
            }
            break;
         default:
            break;
      }
   }
   // The last value has no comma after it. An unclosed quote, bracket or comment also ends up
   // here, with the rest of the line as one value.
   emit(start, end);
}

// Values are written to the wire as they are, so a CR or LF inside one would end the header line
// early and turn the rest into another line.
bool hasLineBreak(const Data& text)
{
   for (char c : text.view())
   {
      if (c == '\r' || c == '\n')
      {
         return true;
      }
   }
   return false;
}

// Accepts the token characters SIP allows in a header name and refuses empty text. The ranges are
// spelled out, so the locale has no influence and bytes above 127 are refused.
bool isTokenText(const Data& text)
{
   if (text.empty())
   {
      return false;
   }
   for (char ch : text.view())
   {
      const unsigned char c = static_cast<unsigned char>(ch);
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '!' || c == '%' || c == '*' || c == '_' ||
                      c == '+' || c == '`' || c == '\'' || c == '~';
      if (!ok)
      {
         return false;
      }
   }
   return true;
}

} // namespace

// Fills a message from scanned bytes; lives here to reach its internals.
class SipMessageFramer
{
public:
   static void onHeader(void* context, const HeaderFieldValue& name, const HeaderFieldValue& value)
   {
      auto* msg = static_cast<SipMessage*>(context);
      const Headers::Type type = Headers::getType(name.mField, name.mLength);
      int slot;
      if (type != Headers::UNKNOWN)
      {
         slot = msg->mSlotOf[type];
         if (slot < 0)
         {
            slot = msg->addSlot(type, HeaderFieldValue());
         }
      }
      else
      {
         slot = msg->extensionSlot(Data(name.mField, name.mLength));
         if (slot < 0)
         {
            // The slot keeps the spelling of the first line seen; later lines whose name differs
            // only in case join the same slot and are encoded with that spelling.
            slot = msg->addSlot(Headers::UNKNOWN, name);
         }
      }
      const int index = static_cast<int>(msg->mLines.size());
      msg->mLines.push_back(SipMessage::RawLine{slot, -1, value});
      // Taken only after addSlot() has run, because growing mSlots can move the slots and leave an
      // earlier reference dangling.
      SipMessage::HeaderSlot& s = msg->mSlots[static_cast<std::size_t>(slot)];
      if (s.lastLine >= 0)
      {
         msg->mLines[static_cast<std::size_t>(s.lastLine)].next = index;
      }
      else
      {
         s.firstLine = index;
      }
      s.lastLine = index;
   }

   // Returns a message the caller owns, or nullptr with the reason filled in when one was asked
   // for. Every early return destroys the half-built message through its unique_ptr.
   static SipMessage* frame(const char* bytes, std::size_t length, bool isExternal, Data* reason)
   {
      // All views made below point into this copy, so the caller's bytes may go away after the
      // call. The Data sits on the heap behind a shared pointer and stays at its address when that
      // pointer is moved into mBuffers.
      auto buffer = std::make_shared<Data>(bytes, length);
      char* buf = length ? &(*buffer)[0] : nullptr;
      std::unique_ptr<SipMessage> msg(new SipMessage());
      msg->mIsExternal = isExternal;
      msg->mLines.reserve(24);
      msg->mSlots.reserve(20);

      HeaderFieldValue startLine;
      std::size_t bodyOffset = 0;
      Data why;
      const HeaderScanner::Result r =
         HeaderScanner::scan(buf, length, startLine, bodyOffset, &onHeader, msg.get(), &why);
      if (r != HeaderScanner::Complete)
      {
         if (reason)
         {
            *reason = r == HeaderScanner::Bad ? why : Data("no empty line after the headers");
         }
         return nullptr;
      }

      // Content-Length: every copy must agree; the body is exactly that long.
      std::size_t remaining = length - bodyOffset;
      // Without Content-Length the body is all that is left. With 100 bytes left, a length of 60
      // gives a 60-byte body and drops 40, a length of 120 is refused, and so are two lines saying
      // 60 and 61.
      std::size_t bodyLength = remaining;
      const int clSlot = msg->mSlotOf[Headers::ContentLength];
      if (clSlot >= 0)
      {
         bool seen = false;
         for (const SipMessage::RawLine& line : msg->mLines)
         {
            if (line.slot != clSlot)
            {
               continue;
            }
            std::size_t cl = 0;
            if (!HeaderScanner::readContentLength(line.value, cl))
            {
               if (reason)
               {
                  *reason = "bad Content-Length";
               }
               return nullptr;
            }
            // The seen flag matters for the first line: until then bodyLength holds the default,
            // which a Content-Length may well differ from.
            if (seen && cl != bodyLength)
            {
               if (reason)
               {
                  *reason = "conflicting Content-Length values";
               }
               return nullptr;
            }
            seen = true;
            bodyLength = cl;
         }
         // Checked before the body view is made, since a larger length would let the view reach
         // past the buffer.
         if (bodyLength > remaining)
         {
            if (reason)
            {
               *reason = "Content-Length larger than the message";
            }
            return nullptr;
         }
      }
      msg->mBody = HeaderFieldValue(buf + bodyOffset, bodyLength);
      msg->mStartLine = startLine;
      msg->mBuffers.push_back(std::move(buffer));

      // The start line is read at once: a message whose first line cannot
      // be understood is no message.
      try
      {
         // The length is tested first so that the four-byte comparison cannot read beyond the
         // start line. Whatever does not begin with "SIP/", in any case, is read as a request
         // line.
         if (startLine.mLength >= 4 && Data(startLine.mField, 4).isEqualNoCase("SIP/"))
         {
            msg->mStatusLine.reset(new StatusLine(startLine, Headers::UNKNOWN));
            msg->mStatusLine->checkParsed();
            msg->mIsResponse = true;
         }
         else
         {
            msg->mRequestLine.reset(new RequestLine(startLine, Headers::UNKNOWN));
            msg->mRequestLine->checkParsed();
            msg->mIsRequest = true;
         }
      }
      catch (const BaseException& e)
      {
         if (reason)
         {
            *reason = "bad start line: " + e.getMessage();
         }
         return nullptr;
      }
      return msg.release();
   }
};

SipMessage::SipMessage(const Tuple* receivedTransport)
{
   // The array has no initialiser of its own; -1 means that a type has no slot, and every lookup
   // relies on it.
   mSlotOf.fill(-1);
   if (receivedTransport)
   {
      mIsExternal = true;
      mReceivedTransport = *receivedTransport;
   }
}

SipMessage::SipMessage(const SipMessage& rhs) : TransactionMessage(rhs)
{
   copyFrom(rhs);
}

SipMessage& SipMessage::operator=(const SipMessage& rhs)
{
   // copyFrom() clears mSlots before it reads the other message's slots, so assigning a message to
   // itself would lose its headers.
   if (this != &rhs)
   {
      copyFrom(rhs);
   }
   return *this;
}

// Defined here and not in the header, where the start line and contents classes are only declared:
// unique_ptr needs the complete types to delete them.
SipMessage::~SipMessage() = default;

void SipMessage::copyFrom(const SipMessage& rhs)
{
   // The byte buffers never change once written, so sharing them keeps every
   // view valid for as long as either message lives.
   mBuffers = rhs.mBuffers;
   mLines = rhs.mLines;
   mSlots.clear();
   mSlots.reserve(rhs.mSlots.size());
   // Removed slots are copied as well, so the indexes in mLines, mSlotOf and mExtensionSlots fit
   // the copy unchanged. Containers are cloned, so that a later edit shows in one message only.
   // The emitted flag is left out because each encoding resets it.
   for (const HeaderSlot& s : rhs.mSlots)
   {
      HeaderSlot copy;
      copy.type = s.type;
      copy.name = s.name;
      copy.firstLine = s.firstLine;
      copy.lastLine = s.lastLine;
      copy.removed = s.removed;
      if (s.container)
      {
         copy.container.reset(s.container->clone());
      }
      mSlots.push_back(std::move(copy));
   }
   mSlotOf = rhs.mSlotOf;
   mExtensionSlots = rhs.mExtensionSlots;
   mStartLine = rhs.mStartLine;
   mRequestLine.reset(rhs.mRequestLine ? new RequestLine(*rhs.mRequestLine) : nullptr);
   mStatusLine.reset(rhs.mStatusLine ? new StatusLine(*rhs.mStatusLine) : nullptr);
   mIsRequest = rhs.mIsRequest;
   mIsResponse = rhs.mIsResponse;
   mBody = rhs.mBody;
   mContents.reset(rhs.mContents ? rhs.mContents->clone() : nullptr);
   mContentsSet = rhs.mContentsSet;
   mBodySet = rhs.mBodySet;
   mIsExternal = rhs.mIsExternal;
   mReceivedTransport = rhs.mReceivedTransport;
   mSource = rhs.mSource;
   mDestination = rhs.mDestination;
   mTransactionId = rhs.mTransactionId;
   mTransactionIdKnown = rhs.mTransactionIdKnown;
}

SipMessage* SipMessage::make(const Data& bytes, bool isExternal)
{
   return make(bytes.data(), bytes.size(), isExternal, nullptr);
}

SipMessage* SipMessage::make(const char* bytes, std::size_t length, bool isExternal, Data* reason)
{
   return SipMessageFramer::frame(bytes, length, isExternal, reason);
}

bool SipMessage::isRequest() const noexcept
{
   return mIsRequest;
}

bool SipMessage::isResponse() const noexcept
{
   return mIsResponse;
}

// Gives UNKNOWN when there is no start line, when a response lacks CSeq, and when the value cannot
// be parsed, so callers need not expect a ParseException.
MethodTypes SipMessage::method() const
{
   try
   {
      if (mIsRequest)
      {
         return header(h_RequestLine).method();
      }
      if (mIsResponse && exists(h_CSeq))
      {
         return header(h_CSeq).method();
      }
   }
   catch (const BaseException&)
   {
   }
   return UNKNOWN;
}

RequestLine& SipMessage::header(const RequestLineTag&)
{
   if (!mRequestLine)
   {
      // Turning a response into a request by a stray accessor call would
      // lose its status line silently.
      if (mStatusLine)
      {
         throw ParseException("a response has no request line", "", __FILE__, __LINE__);
      }
      // The line and its flag are set together; isRequest(), method() and encodeBrief() look at
      // the flag, while encode() looks at the pointer.
      mRequestLine.reset(new RequestLine());
      mIsRequest = true;
   }
   return *mRequestLine;
}

const RequestLine& SipMessage::header(const RequestLineTag&) const
{
   if (!mRequestLine)
   {
      throw ParseException("no request line", "", __FILE__, __LINE__);
   }
   return *mRequestLine;
}

StatusLine& SipMessage::header(const StatusLineTag&)
{
   if (!mStatusLine)
   {
      if (mRequestLine)
      {
         throw ParseException("a request has no status line", "", __FILE__, __LINE__);
      }
      mStatusLine.reset(new StatusLine());
      mIsResponse = true;
   }
   return *mStatusLine;
}

const StatusLine& SipMessage::header(const StatusLineTag&) const
{
   if (!mStatusLine)
   {
      throw ParseException("no status line", "", __FILE__, __LINE__);
   }
   return *mStatusLine;
}

bool SipMessage::exists(const RequestLineTag&) const
{
   return mRequestLine != nullptr;
}

bool SipMessage::exists(const StatusLineTag&) const
{
   return mStatusLine != nullptr;
}

// ---- slots ----

namespace
{
// Folds only A to Z, so names that differ in ASCII case share a key whatever the locale is. A null
// name gives the empty key.
std::string extensionKey(const char* name, std::size_t length)
{
   std::string key(name ? name : "", name ? length : 0);
   for (char& c : key)
   {
      if (c >= 'A' && c <= 'Z')
      {
         c = static_cast<char>(c - 'A' + 'a');
      }
   }
   return key;
}
} // namespace

// Appends a slot and makes it the current one for its type or name, replacing an older entry for
// the same name. It may reallocate mSlots, so a HeaderSlot reference held across this call is no
// longer valid. It is const because lazy lookups use it; the members it changes are mutable.
int SipMessage::addSlot(Headers::Type type, const HeaderFieldValue& name) const
{
   HeaderSlot s;
   s.type = type;
   s.name = name;
   mSlots.push_back(std::move(s));
   const int index = static_cast<int>(mSlots.size() - 1);
   if (type != Headers::UNKNOWN)
   {
      mSlotOf[type] = static_cast<std::int32_t>(index);
   }
   else
   {
      mExtensionSlots[extensionKey(name.mField, name.mLength)] = index;
   }
   return index;
}

// The type must be a known one within the table, as the index is not checked here. The reference
// holds until the next slot is added.
SipMessage::HeaderSlot& SipMessage::slotFor(Headers::Type type) const
{
   int index = mSlotOf[type];
   if (index < 0)
   {
      index = addSlot(type, HeaderFieldValue());
   }
   return mSlots[static_cast<std::size_t>(index)];
}

int SipMessage::extensionSlot(const Data& name) const
{
   const auto found = mExtensionSlots.find(extensionKey(name.data(), name.size()));
   // Removing an extension header leaves its map entry behind, so the removed flag decides. Adding
   // the name again then creates a fresh slot, and the old wire lines stay with the removed one.
   if (found == mExtensionSlots.end() || mSlots[static_cast<std::size_t>(found->second)].removed)
   {
      return -1;
   }
   return found->second;
}

// Appends the header's wire values to c in their order of arrival. Call it only for a container
// just created, or the values appear twice. For a comma-separated header, the lines "a, b" and "c"
// become three values.
void SipMessage::fillRaw(int slot, ParserContainerBase& c) const
{
   if (slot < 0)
   {
      return;
   }
   const Headers::Type type = mSlots[static_cast<std::size_t>(slot)].type;
   const bool split = Headers::isCommaTokenizing(type);
   for (int l = mSlots[static_cast<std::size_t>(slot)].firstLine; l >= 0;
        l = mLines[static_cast<std::size_t>(l)].next)
   {
      const RawLine& line = mLines[static_cast<std::size_t>(l)];
      if (split)
      {
         splitOnCommas(line.value, [&](const HeaderFieldValue& v) { c.addRaw(v); });
      }
      else
      {
         c.addRaw(line.value);
      }
   }
}

bool SipMessage::hasValues(Headers::Type type) const
{
   if (type < 0 || type >= Headers::MAX_HEADERS || mSlotOf[type] < 0)
   {
      return false;
   }
   const int slot = mSlotOf[type];
   const HeaderSlot& s = mSlots[static_cast<std::size_t>(slot)];
   // Once a container exists it is the truth: one emptied by the caller means the header is
   // absent, even though its wire lines are still in mLines.
   if (s.container)
   {
      return !s.container->empty();
   }
   return s.firstLine >= 0;
}

void SipMessage::removeHeader(Headers::Type type)
{
   if (type < 0 || type >= Headers::MAX_HEADERS || mSlotOf[type] < 0)
   {
      return;
   }
   HeaderSlot& s = mSlots[static_cast<std::size_t>(mSlotOf[type])];
   // The slot stays because mLines refers to it by index; encoding skips its lines by this flag.
   // Clearing mSlotOf makes a later access start with a new, empty slot.
   s.removed = true;
   s.container.reset();
   mSlotOf[type] = -1;
   if (type == Headers::Via)
   {
      // The cached id may come from the top Via, so it has to be worked out again.
      mTransactionIdKnown = false;
   }
}

void SipMessage::throwMissingHeader(Headers::Type type)
{
   throw ParseException("missing header " + Headers::getHeaderName(type), "", __FILE__, __LINE__);
}

// Copies bytes into a buffer owned by this message and shared with its later copies, and returns a
// view of it. The view survives growth of mBuffers, since only the shared pointers move.
HeaderFieldValue SipMessage::keep(const Data& bytes)
{
   auto buffer = std::make_shared<Data>(bytes);
   HeaderFieldValue v(buffer->data(), buffer->size());
   mBuffers.push_back(std::move(buffer));
   return v;
}

// The run-time counterpart of container<T>(). The header accessors later cast this container to
// their own T without a check, so the factory table and the header tags must agree on the category
// of each type.
ParserContainerBase& SipMessage::knownContainer(Headers::Type type)
{
   HeaderSlot& s = slotFor(type);
   if (!s.container)
   {
      s.container.reset(factories().make[type](type));
      fillRaw(mSlotOf[type], *s.container);
   }
   return *s.container;
}

// ---- extension headers ----

bool SipMessage::exists(const ExtensionHeader& name) const
{
   const int slot = extensionSlot(name.getName());
   if (slot < 0)
   {
      return false;
   }
   const HeaderSlot& s = mSlots[static_cast<std::size_t>(slot)];
   if (s.container)
   {
      return !s.container->empty();
   }
   return s.firstLine >= 0;
}

ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& name)
{
   int slot = extensionSlot(name.getName());
   if (slot < 0)
   {
      // The slot stores its name as a view, so the name is first copied into a buffer that lives
      // as long as the message.
      slot = addSlot(Headers::UNKNOWN, keep(name.getName()));
   }
   HeaderSlot& s = mSlots[static_cast<std::size_t>(slot)];
   if (!s.container)
   {
      s.container.reset(new ParserContainer<StringCategory>(Headers::UNKNOWN));
      fillRaw(slot, *s.container);
   }
   return static_cast<ParserContainer<StringCategory>&>(*s.container);
}

const ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& name) const
{
   const int slot = extensionSlot(name.getName());
   if (slot < 0)
   {
      // Reading an absent header adds no slot, so the encoded message does not change; callers
      // share one empty list.
      static const ParserContainer<StringCategory> sEmpty;
      return sEmpty;
   }
   HeaderSlot& s = mSlots[static_cast<std::size_t>(slot)];
   if (!s.container)
   {
      s.container.reset(new ParserContainer<StringCategory>(Headers::UNKNOWN));
      fillRaw(slot, *s.container);
   }
   return static_cast<const ParserContainer<StringCategory>&>(*s.container);
}

void SipMessage::remove(const ExtensionHeader& name)
{
   const int slot = extensionSlot(name.getName());
   if (slot >= 0)
   {
      HeaderSlot& s = mSlots[static_cast<std::size_t>(slot)];
      s.removed = true;
      s.container.reset();
   }
}

// Failures are logged and not thrown, so a caller cannot tell from the call whether the value was
// taken.
void SipMessage::addHeaderValue(const Data& name, const Data& value)
{
   try
   {
      if (hasLineBreak(value))
      {
         throw ParseException("line break in a header value", value, __FILE__, __LINE__);
      }
      const Headers::Type type = Headers::getType(name);
      if (type != Headers::UNKNOWN)
      {
         // The new value is read before anything changes, so a bad value
         // leaves the message as it was.
         std::unique_ptr<ParserContainerBase> fresh(factories().make[type](type));
         fresh->addRaw(keep(value));
         fresh->parseAll();
         // encodeHeaders() repeats the wire lines of a container that reports no change, so the
         // new value has to be marked.
         fresh->markStructureChanged();
         if (Headers::isMulti(type) && hasValues(type))
         {
            ParserContainerBase& existing = knownContainer(type);
            // Equal values go first, then the new one is appended: adding A to a, b gives b, A.
            existing.eraseEqualNoCase(value);
            existing.appendCopies(*fresh);
         }
         else
         {
            // Replaces the whole container, and with it any earlier value of a single-valued
            // header. The slot keeps its place in the header order.
            HeaderSlot& s = slotFor(type);
            s.container = std::move(fresh);
         }
         if (type == Headers::Via)
         {
            mTransactionIdKnown = false;
         }
         return;
      }
      // Only names that are not known headers get here. They are written out as given, so a space,
      // colon or line break in one would break the header line.
      if (!isTokenText(name))
      {
         throw ParseException("bad header name", name, __FILE__, __LINE__);
      }
      ParserContainer<StringCategory>& values = header(ExtensionHeader(name));
      for (const Data& text : values.valueTexts())
      {
         if (text.isEqualNoCase(value))
         {
            return;
         }
      }
      values.addRaw(keep(value));
      values.markStructureChanged();
   }
   catch (const BaseException& e)
   {
      WarningLog(<< "Discarding header '" << name << "', invalid value format '" << value << "': " << e);
   }
}

// Lists each header once, in slot order, however many wire lines it had.
std::vector<Data> SipMessage::getHeaderNames() const
{
   std::vector<Data> names;
   for (const HeaderSlot& s : mSlots)
   {
      if (!s.removed)
      {
         names.push_back(s.type == Headers::UNKNOWN ? s.name.toData() : Headers::getHeaderName(s.type));
      }
   }
   return names;
}

// ---- body ----

Contents* SipMessage::getContents() const
{
   // mContentsSet keeps a released or removed body from being parsed again. A body parsed here is
   // cached without setting that flag, so getBodyData() and encode() go on using the raw bytes.
   if (!mContents && !mContentsSet && mBody.mLength > 0 && exists(h_ContentType))
   {
      mContents.reset(Contents::createContents(header(h_ContentType), mBody.toData()));
   }
   return mContents.get();
}

std::unique_ptr<Contents> SipMessage::releaseContents()
{
   // Must run first: it parses the wire body, which needs both mBody and Content-Type, and both
   // are dropped below.
   getContents();
   std::unique_ptr<Contents> out = std::move(mContents);
   // Set with an empty mContents, this means "no body": getBodyData() returns nothing and encode()
   // writes Content-Length: 0.
   mContentsSet = true;
   mBodySet = false;
   mBody = HeaderFieldValue();
   remove(h_ContentType);
   return out;
}

void SipMessage::setContents(const Contents* contents)
{
   setContents(std::unique_ptr<Contents>(contents ? contents->clone() : nullptr));
}

void SipMessage::setContents(std::unique_ptr<Contents> contents)
{
   // Takes ownership. Raw bytes from the wire or from setBody() are dropped, and Content-Type is
   // rewritten from the new object so the two cannot disagree.
   mContents = std::move(contents);
   mContentsSet = true;
   mBodySet = false;
   mBody = HeaderFieldValue();
   if (mContents)
   {
      ParserContainer<Mime>& type = container<Mime>(Headers::ContentType);
      type.clear();
      type.push_back(mContents->getType());
   }
   else
   {
      remove(h_ContentType);
   }
}

void SipMessage::setBody(const char* bytes, std::size_t length)
{
   // A body object parsed or set earlier would hide the new bytes, so it goes; getContents() can
   // then parse them by the Content-Type in place.
   mContents.reset();
   mContentsSet = false;
   mBodySet = true;
   mBody = keep(Data(bytes, length));
}

Data SipMessage::getBodyData() const
{
   if (mContentsSet)
   {
      return mContents ? mContents->getBodyData() : Data();
   }
   return mBody.toData();
}

// ---- transaction ----

const Data& SipMessage::getTransactionId() const
{
   if (mTransactionIdKnown)
   {
      return mTransactionId;
   }
   mTransactionId.clear();
   try
   {
      const ParserContainer<Via>& vias = header(h_Vias);
      if (!vias.empty() && vias.front().exists(p_branch))
      {
         const Data& branch = vias.front().param(p_branch);
         // The branch z9hG4bK776asdhds gives the id 776asdhds. A branch that is only the cookie
         // has nothing to identify it and falls through to the computed id.
         if (branch.prefix(kMagicCookie) && branch.size() > kMagicCookie.size())
         {
            mTransactionId = branch.substr(kMagicCookie.size());
         }
      }
      if (mTransactionId.empty())
      {
         // No RFC 3261 branch: the fields both ends of an RFC 2543
         // transaction share identify it.
         std::ostringstream key;
         if (exists(h_CallId))
         {
            key << header(h_CallId).value();
         }
         // The separators keep neighbouring fields apart: Call-ID "ab" with tag "c" must not give
         // the same key as "a" with "bc".
         key << '|';
         if (exists(h_From) && header(h_From).exists(p_tag))
         {
            key << header(h_From).param(p_tag);
         }
         key << '|';
         if (exists(h_CSeq))
         {
            key << header(h_CSeq).sequence();
         }
         key << '|';
         if (!vias.empty())
         {
            vias.front().encode(key);
         }
         mTransactionId = Data(key.str()).md5();
      }
   }
   catch (const BaseException& e)
   {
      DebugLog(<< "no transaction id: " << e);
   }
   // Set after a failure too: the id is then empty, and later calls return it without parsing and
   // logging again.
   mTransactionIdKnown = true;
   return mTransactionId;
}

// Overrides the computed id until removeHeader() or addHeaderValue() changes Via.
void SipMessage::setTransactionId(const Data& tid)
{
   mTransactionId = tid;
   mTransactionIdKnown = true;
}

// A client transaction sends requests and receives responses, so a response from the wire and a
// request built here both belong to one.
bool SipMessage::isClientTransaction() const
{
   return mIsExternal ? mIsResponse : mIsRequest;
}

SipMessage* SipMessage::clone() const
{
   return new SipMessage(*this);
}

// ---- encoding ----

bool SipMessage::bodyIsComputed() const
{
   // When false, the wire body is passed on together with the Content-Length that came with it, if
   // any.
   return mContentsSet || mBodySet || !mIsExternal;
}

// Writes the headers in two passes: first along the wire lines, which keeps the order of arrival,
// then the slots that had no line. With computedBody the Content-Length is taken from its size and
// written exactly once; with nullptr that header is treated like the others.
void SipMessage::encodeHeaders(EncodeStream& str, const Data* computedBody) const
{
   const int clSlot = mSlotOf[Headers::ContentLength];
   bool lengthWritten = false;
   auto writeLength = [&]() {
      str << "Content-Length: " << computedBody->size() << "\r\n";
      lengthWritten = true;
   };
   auto nameOf = [](const HeaderSlot& s) -> Data {
      return s.type == Headers::UNKNOWN ? s.name.toData() : Headers::getHeaderName(s.type);
   };
   // The flags are left over from the previous encoding. They live in the slots and change even in
   // this const method.
   for (const HeaderSlot& s : mSlots)
   {
      s.emitted = false;
   }
   for (const RawLine& line : mLines)
   {
      const HeaderSlot& s = mSlots[static_cast<std::size_t>(line.slot)];
      if (s.removed)
      {
         continue;
      }
      if (computedBody && line.slot == clSlot)
      {
         if (!s.emitted)
         {
            writeLength();
            s.emitted = true;
         }
         continue;
      }
      if (s.container && s.container->isChanged())
      {
         // A changed header puts out all its values at its first line and its other lines are
         // skipped. With Via, To, Via and a changed Via, both Via values come before To.
         if (!s.emitted)
         {
            s.container->encode(nameOf(s), str);
            s.emitted = true;
         }
         continue;
      }
      if (s.type == Headers::UNKNOWN)
      {
         str.write(s.name.mField, static_cast<std::streamsize>(s.name.mLength));
      }
      else
      {
         str << Headers::getHeaderName(s.type);
      }
      str << ": ";
      str.write(line.value.mField, static_cast<std::streamsize>(line.value.mLength));
      str << "\r\n";
      s.emitted = true;
   }
   for (std::size_t i = 0; i < mSlots.size(); ++i)
   {
      const HeaderSlot& s = mSlots[i];
      if (s.removed || s.emitted)
      {
         continue;
      }
      // clSlot is -1 when there is no Content-Length, which no index equals; the check after the
      // loop then adds the header at the end.
      if (computedBody && static_cast<int>(i) == clSlot)
      {
         writeLength();
      }
      else if (s.container)
      {
         s.container->encode(nameOf(s), str);
      }
      s.emitted = true;
   }
   if (computedBody && !lengthWritten)
   {
      writeLength();
   }
}

EncodeStream& SipMessage::encode(EncodeStream& str) const
{
   std::ostringstream startLine;
   if (mRequestLine)
   {
      mRequestLine->encode(startLine);
   }
   else if (mStatusLine)
   {
      mStatusLine->encode(startLine);
   }
   writeSingleLine(str, startLine.str());
   str << "\r\n";
   if (bodyIsComputed())
   {
      // Taken once, so the length in the header and the bytes after it come from the same text.
      const Data body = getBodyData();
      encodeHeaders(str, &body);
      str << "\r\n" << body;
   }
   else
   {
      encodeHeaders(str, nullptr);
      str << "\r\n";
      str.write(mBody.mField, static_cast<std::streamsize>(mBody.mLength));
   }
   return str;
}

EncodeStream& SipMessage::encodeSipFrag(EncodeStream& str) const
{
   encodeHeaders(str, nullptr);
   // The empty line is written only when a body may follow. No Content-Length is computed here;
   // one already among the headers is written from its slot.
   if (mBody.mLength > 0 || mContentsSet)
   {
      str << "\r\n" << getBodyData();
   }
   return str;
}

EncodeStream& SipMessage::encodeBrief(EncodeStream& str) const
{
   // A brief must never fail: each part that cannot be read prints "?".
   auto cseq = [&]() {
      try
      {
         // This is the const accessor, so a missing CSeq throws into the catch below and no empty
         // header is added to the message being logged.
         const CSeqCategory& c = header(h_CSeq);
         str << c.sequence() << ' ';
         if (c.method() == UNKNOWN)
         {
            str << c.unknownMethodName();
         }
         else
         {
            str << getMethodName(c.method());
         }
      }
      catch (const BaseException&)
      {
         str << "? ?";
      }
   };
   if (mIsRequest)
   {
      str << "SipReq: ";
      try
      {
         const RequestLine& rl = header(h_RequestLine);
         if (rl.method() == UNKNOWN)
         {
            str << rl.unknownMethodName();
         }
         else
         {
            str << getMethodName(rl.method());
         }
         str << ' ' << rl.uri();
      }
      catch (const BaseException&)
      {
         str << "? ?";
      }
   }
   else
   {
      // A message with no start line at all also comes this way; the status line accessor throws
      // and the code prints as "?".
      str << "SipResp: ";
      try
      {
         str << header(h_StatusLine).statusCode();
      }
      catch (const BaseException&)
      {
         str << '?';
      }
   }
   str << " tid=" << getTransactionId() << " cseq=";
   cseq();
   str << (mIsExternal ? " from(wire)" : " from(tu)");
   return str;
}

// Parsing stops at the first bad value, and containers filled up to then are kept. Parsing alone
// does not alter what encode() writes for headers that report no change.
void SipMessage::parseAllHeaders() const
{
   if (mRequestLine)
   {
      mRequestLine->checkParsed();
   }
   if (mStatusLine)
   {
      mStatusLine->checkParsed();
   }
   for (std::size_t i = 0; i < mSlots.size(); ++i)
   {
      HeaderSlot& s = mSlots[i];
      if (s.removed)
      {
         continue;
      }
      // The same choice as in the accessors: StringCategory for extension headers, the factory
      // table for known types. Slots already opened keep their container, with any edits made to
      // it.
      if (!s.container)
      {
         s.container.reset(s.type == Headers::UNKNOWN
                              ? new ParserContainer<StringCategory>(Headers::UNKNOWN)
                              : factories().make[s.type](s.type));
         fillRaw(static_cast<int>(i), *s.container);
      }
      s.container->parseAll();
   }
}

template <>
Data Data::from<SipMessage>(const SipMessage& msg)
{
   std::ostringstream os;
   msg.encode(os);
   return Data(os.str());
}

} // namespace resip
