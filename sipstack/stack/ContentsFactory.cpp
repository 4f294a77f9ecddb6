/*
 * Turns a MIME type into one text key and uses it to find the function that constructs the
 * matching body object. The map is filled with the built-in types when it is first touched, and
 * later registrations change that same map under its mutex. A lookup copies the function pointer
 * out while the lock is held and the call happens after its release, so a body constructor may use
 * the factory again without a deadlock.
 */
#include "sipstack/stack/ContentsFactory.h"

#include <map>
#include <mutex>

#include "sipstack/stack/DtmfPayloadContents.h"
#include "sipstack/stack/GenericContents.h"
#include "sipstack/stack/MediaControlContents.h"
#include "sipstack/stack/MultipartContents.h"
#include "sipstack/stack/PlainContents.h"
#include "sipstack/stack/SdpContents.h"
#include "sipstack/stack/SipFrag.h"

namespace resip
{

namespace
{

// Registration and lookup both build their keys here, so "Application" and "SDP" meet the entry
// "application/sdp".
Data keyOf(const Data& type, const Data& subType)
{
   Data key(type);
   key += '/';
   key += subType;
   key.lowercase();
   return key;
}

// Wraps a constructor in a plain function, since C++ gives no pointer to a constructor.
template <class T>
Contents* make(const HeaderFieldValue& body, const Mime& type)
{
   return new T(body, type);
}

struct Table
{
   std::mutex lock;
   std::map<Data, Contents::Factory> factories;

   Table()
   {
      factories[keyOf("text", "plain")] = &make<PlainContents>;
      factories[keyOf("message", "sipfrag")] = &make<SipFrag>;
      factories[keyOf("application", "dtmf-relay")] = &make<DtmfPayloadContents>;
      factories[keyOf("application", "hook-flash")] = &make<DtmfPayloadContents>;
      factories[keyOf("application", "media_control+xml")] = &make<MediaControlContents>;
      factories[keyOf("multipart", "mixed")] = &make<MultipartMixedContents>;
      factories[keyOf("multipart", "alternative")] = &make<MultipartAlternativeContents>;
      factories[keyOf("multipart", "signed")] = &make<MultipartSignedContents>;
      // Named here, not by a registrar in the SDP body's own file: a static
      // library links that file only into programs that name the class.
      factories[keyOf("application", "sdp")] = &SdpContents::createFromBody;
   }
};

Table& table()
{
   // Built on first use, so callers running during static initialisation also find the built-in
   // types.
   static Table t;
   return t;
}

Contents::Factory lookup(const Mime& type)
{
   const Data key = keyOf(type.type(), type.subType());
   Table& t = table();
   std::lock_guard<std::mutex> guard(t.lock);
   auto found = t.factories.find(key);
   return found == t.factories.end() ? nullptr : found->second;
}

} // namespace

Contents* ContentsFactory::create(const Mime& type, const HeaderFieldValue& body)
{
   if (Contents::Factory factory = lookup(type))
   {
      return factory(body, type);
   }
   return new GenericContents(body, type);
}

void ContentsFactory::registerType(const Mime& type, Contents::Factory factory)
{
   const Data key = keyOf(type.type(), type.subType());
   Table& t = table();
   std::lock_guard<std::mutex> guard(t.lock);
   if (factory)
   {
      t.factories[key] = factory;
   }
   else
   {
      // A null factory removes the entry, after which create() falls back to GenericContents for
      // that type.
      t.factories.erase(key);
   }
}

bool ContentsFactory::isRegistered(const Mime& type)
{
   return lookup(type) != nullptr;
}

} // namespace resip
