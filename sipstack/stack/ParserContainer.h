#pragma once
// The values of one header in a message, in order: a Via list, the Contacts,
// or the single value of To. Values made from the wire are built lazily
// (each parses itself on first access). The message encodes a container that
// was never changed from its original lines; after a change each value goes
// on a line of its own.
//
// Threads: owned by one message; that message's thread only.

#include <cstddef>
#include <list>
#include <sstream>
#include <vector>

#include "sipstack/rutil/Data.h"
#include "sipstack/stack/EncodeStream.h"
#include "sipstack/stack/HeaderFieldValue.h"
#include "sipstack/stack/Headers.h"

namespace resip
{

// Writes text with every CR and LF turned into a space. A value set through
// any accessor may hold line breaks; written as they are they would end the
// header line and start a header of the caller's making. A folded line from
// the wire becomes plain whitespace, which means the same.
inline void writeSingleLine(EncodeStream& str, std::string text)
{
   for (char& c : text)
   {
      if (c == '\r' || c == '\n')
      {
         c = ' ';
      }
   }
   str.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class ParserContainerBase
{
public:
   explicit ParserContainerBase(Headers::Type type) : mType(type) {}
   virtual ~ParserContainerBase() = default;

   virtual ParserContainerBase* clone() const = 0;
   virtual std::size_t size() const = 0;
   bool empty() const { return size() == 0; }
   // "name: value\r\n" for every value.
   virtual EncodeStream& encode(const Data& headerName, EncodeStream& str) const = 0;
   // Structure changed (added, removed values) or any value changed.
   virtual bool isChanged() const = 0;
   // Parses every value; throws ParseException for the first bad one.
   virtual void parseAll() const = 0;
   // Appends a lazy value from the wire without counting as a change.
   virtual void addRaw(const HeaderFieldValue& hfv) = 0;
   // The encoded text of each value.
   virtual std::vector<Data> valueTexts() const = 0;
   // Removes the values whose encoded text equals text ignoring case.
   virtual void eraseEqualNoCase(const Data& text) = 0;
   // Appends copies of other's values (other holds the same category).
   virtual void appendCopies(const ParserContainerBase& other) = 0;

   Headers::Type getHeaderType() const noexcept { return mType; }
   void markStructureChanged() noexcept { mStructureChanged = true; }

protected:
   ParserContainerBase(const ParserContainerBase&) = default;
   ParserContainerBase& operator=(const ParserContainerBase&) = default;

   Headers::Type mType;
   bool mStructureChanged = false;
};

template <class T>
class ParserContainer : public ParserContainerBase
{
public:
   using value_type = T;
   using iterator = typename std::list<T>::iterator;
   using const_iterator = typename std::list<T>::const_iterator;
   using reverse_iterator = typename std::list<T>::reverse_iterator;
   using const_reverse_iterator = typename std::list<T>::const_reverse_iterator;
   using size_type = std::size_t;

   ParserContainer() : ParserContainerBase(Headers::UNKNOWN) {}
   explicit ParserContainer(Headers::Type type) : ParserContainerBase(type) {}
   ParserContainer(const ParserContainer&) = default;
   ParserContainer& operator=(const ParserContainer&) = default;

   ParserContainerBase* clone() const override { return new ParserContainer(*this); }

   std::size_t size() const override { return mValues.size(); }
   bool empty() const { return mValues.empty(); }

   T& front() { return mValues.front(); }
   const T& front() const { return mValues.front(); }
   T& back() { return mValues.back(); }
   const T& back() const { return mValues.back(); }

   iterator begin() { return mValues.begin(); }
   iterator end() { return mValues.end(); }
   const_iterator begin() const { return mValues.begin(); }
   const_iterator end() const { return mValues.end(); }
   reverse_iterator rbegin() { return mValues.rbegin(); }
   reverse_iterator rend() { return mValues.rend(); }
   const_reverse_iterator rbegin() const { return mValues.rbegin(); }
   const_reverse_iterator rend() const { return mValues.rend(); }

   // A value built on its own learns which header it now belongs to, so its
   // encoding can follow that header's rules (quoted qop in a challenge).
   void push_back(const T& value)
   {
      mStructureChanged = true;
      mValues.push_back(value);
      adopt(mValues.back());
   }
   void push_front(const T& value)
   {
      mStructureChanged = true;
      mValues.push_front(value);
      adopt(mValues.front());
   }
   void pop_front()
   {
      mStructureChanged = true;
      mValues.pop_front();
   }
   void pop_back()
   {
      mStructureChanged = true;
      mValues.pop_back();
   }
   iterator erase(iterator it)
   {
      mStructureChanged = true;
      return mValues.erase(it);
   }
   iterator insert(iterator pos, const T& value)
   {
      mStructureChanged = true;
      return mValues.insert(pos, value);
   }
   void clear()
   {
      mStructureChanged = true;
      mValues.clear();
   }
   void reverse()
   {
      mStructureChanged = true;
      mValues.reverse();
   }

   EncodeStream& encode(const Data& headerName, EncodeStream& str) const override
   {
      for (const T& v : mValues)
      {
         std::ostringstream line;
         line << headerName << ": ";
         v.encode(line);
         writeSingleLine(str, line.str());
         str << "\r\n";
      }
      return str;
   }

   bool isChanged() const override
   {
      if (mStructureChanged)
      {
         return true;
      }
      for (const T& v : mValues)
      {
         if (v.isChanged())
         {
            return true;
         }
      }
      return false;
   }

   void parseAll() const override
   {
      for (const T& v : mValues)
      {
         v.checkParsed();
      }
   }

   void addRaw(const HeaderFieldValue& hfv) override { mValues.emplace_back(hfv, mType); }

   std::vector<Data> valueTexts() const override
   {
      std::vector<Data> texts;
      texts.reserve(mValues.size());
      for (const T& v : mValues)
      {
         texts.push_back(textOf(v));
      }
      return texts;
   }

   void eraseEqualNoCase(const Data& text) override
   {
      for (auto it = mValues.begin(); it != mValues.end();)
      {
         if (textOf(*it).isEqualNoCase(text))
         {
            it = mValues.erase(it);
            mStructureChanged = true;
         }
         else
         {
            ++it;
         }
      }
   }

   void appendCopies(const ParserContainerBase& other) override
   {
      const auto& src = static_cast<const ParserContainer&>(other);
      for (const T& v : src.mValues)
      {
         mValues.push_back(v);
      }
      mStructureChanged = true;
   }

private:
   void adopt(T& value) const
   {
      if constexpr (requires { value.setHeaderType(mType); })
      {
         if (mType != Headers::UNKNOWN && value.getHeaderType() == Headers::UNKNOWN)
         {
            value.setHeaderType(mType);
         }
      }
   }

   static Data textOf(const T& v)
   {
      std::ostringstream os;
      v.encode(os);
      return Data(os.str());
   }

   std::list<T> mValues;
};

} // namespace resip
