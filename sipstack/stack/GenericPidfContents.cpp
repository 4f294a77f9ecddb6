/*
 * Builds a presence document in memory and writes it as indented XML. Setters fill an entity, a
 * list of namespaces and a tree of nodes; encodeParsed() then writes the root element and walks
 * the tree with writeNode(). Values are stored raw and escaped only on output, so callers must not
 * escape them beforehand, or an ampersand would come out escaped twice.
 */
#include "sipstack/stack/GenericPidfContents.h"

#include <ostream>
#include <sstream>

#include "sipstack/stack/Uri.h"

namespace resip
{

namespace
{

// Covers the five characters XML predefines entities for, so one routine serves both element text
// and quoted attribute values; other bytes pass through as they are.
void writeEscaped(EncodeStream& str, const Data& text)
{
   for (char c : text.view())
   {
      switch (c)
      {
         case '&': str << "&amp;"; break;
         case '<': str << "&lt;"; break;
         case '>': str << "&gt;"; break;
         case '"': str << "&quot;"; break;
         case '\'': str << "&apos;"; break;
         default: str << c; break;
      }
   }
}

void writeIndent(EncodeStream& str, int depth)
{
   for (int i = 0; i < depth; ++i)
   {
      str << "  ";
   }
}

// Calls itself for children, two blanks of indent a level: with a tuple at depth 1, its status is
// at 2 and basic at 3, six blanks in.
void writeNode(EncodeStream& str, const GenericPidfContents::Node& node, int depth)
{
   writeIndent(str, depth);
   str << '<' << node.mNamespacePrefix << node.mTag;
   for (const auto& [name, value] : node.mAttributes)
   {
      str << ' ' << name << "=\"";
      writeEscaped(str, value);
      str << '"';
   }
   if (node.mChildren.empty() && node.mValue.empty())
   {
      str << "/>\r\n";
      return;
   }
   str << '>';
   // Children take precedence: a node that has both is written with its children alone and its
   // mValue is left out. Plain text goes directly between the tags, since added blanks or breaks
   // would become part of the value.
   if (node.mChildren.empty())
   {
      writeEscaped(str, node.mValue);
   }
   else
   {
      str << "\r\n";
      for (const auto& child : node.mChildren)
      {
         writeNode(str, child, depth + 1);
      }
      writeIndent(str, depth);
   }
   str << "</" << node.mNamespacePrefix << node.mTag << ">\r\n";
}

GenericPidfContents::Node leaf(const Data& tag, const Data& value)
{
   GenericPidfContents::Node n;
   n.mTag = tag;
   n.mValue = value;
   return n;
}

} // namespace

const Mime& GenericPidfContents::getStaticType()
{
   static const Mime type("application", "pidf+xml");
   return type;
}

const Data& GenericPidfContents::pidfNamespaceUri()
{
   static const Data uri("urn:ietf:params:xml:ns:pidf");
   return uri;
}

GenericPidfContents::GenericPidfContents() : Contents(getStaticType())
{
}

GenericPidfContents::GenericPidfContents(const HeaderFieldValue& body, const Mime& type)
   : Contents(body, type)
{
}

GenericPidfContents::~GenericPidfContents() = default;

GenericPidfContents* GenericPidfContents::clone() const
{
   return new GenericPidfContents(*this);
}

void GenericPidfContents::parse(ParseBuffer& pb)
{
   // Stores nothing, so parsing a body leaves the entity, namespaces and nodes of a new object
   // empty.
   pb.skipToEnd();
}

EncodeStream& GenericPidfContents::encodeParsed(EncodeStream& str) const
{
   str << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
   str << "<presence xmlns=\"" << pidfNamespaceUri() << '"';
   for (const auto& [uri, prefix] : mNamespaces)
   {
      str << " xmlns:" << prefix << "=\"";
      writeEscaped(str, uri);
      str << '"';
   }
   str << " entity=\"";
   writeEscaped(str, mEntity);
   str << "\">\r\n";
   for (const Node& node : mRootNodes)
   {
      writeNode(str, node, 1);
   }
   return str << "</presence>\r\n";
}

void GenericPidfContents::setEntity(const Data& entity)
{
   checkParsed();
   markChanged();
   mEntity = entity;
}

void GenericPidfContents::setEntity(const Uri& entity)
{
   std::ostringstream text;
   entity.encode(text);
   setEntity(Data(text.str()));
}

const Data& GenericPidfContents::getEntity() const
{
   checkParsed();
   return mEntity;
}

void GenericPidfContents::addNamespace(const Data& uri, const Data& prefix)
{
   checkParsed();
   markChanged();
   // Keyed by prefix, because an element may not carry the same xmlns attribute twice. The prefix
   // has no colon here: "dm" gives xmlns:dm, while a node using it has "dm:".
   for (auto& entry : mNamespaces)
   {
      if (entry.second == prefix)
      {
         entry.first = uri;
         return;
      }
   }
   mNamespaces.emplace_back(uri, prefix);
}

const GenericPidfContents::NodeList& GenericPidfContents::getRootNodes() const
{
   checkParsed();
   return mRootNodes;
}

GenericPidfContents::NodeList& GenericPidfContents::getRootNodes()
{
   checkParsed();
   // Marked even if the caller only reads, as later writes through the reference can't be seen
   // from here.
   markChanged();
   return mRootNodes;
}

void GenericPidfContents::addRootNode(const Node& node)
{
   getRootNodes().push_back(node);
}

void GenericPidfContents::setSimplePresenceTupleNode(const Data& id, bool online, const Data& timestamp,
                                                     const Data& note, const Data& contact,
                                                     const Data& contactPriority)
{
   Node tuple;
   tuple.mTag = "tuple";
   tuple.mAttributes.emplace_back("id", id);

   Node status;
   status.mTag = "status";
   status.mChildren.push_back(leaf("basic", online ? "open" : "closed"));
   // push_back copies status, so its basic child has to be in place before this line.
   tuple.mChildren.push_back(status);

   if (!contact.empty())
   {
      Node c = leaf("contact", contact);
      if (!contactPriority.empty())
      {
         c.mAttributes.emplace_back("priority", contactPriority);
      }
      tuple.mChildren.push_back(c);
   }
   if (!note.empty())
   {
      tuple.mChildren.push_back(leaf("note", note));
   }
   if (!timestamp.empty())
   {
      tuple.mChildren.push_back(leaf("timestamp", timestamp));
   }

   NodeList& roots = getRootNodes();
   for (Node& node : roots)
   {
      if (node.mNamespacePrefix.empty() && node.mTag == "tuple")
      {
         for (const auto& attr : node.mAttributes)
         {
            if (attr.first == "id" && attr.second == id)
            {
               // The whole node is replaced where it stands, including any extra children or
               // attributes it had; the search ends at the first match.
               node = tuple;
               return;
            }
         }
      }
   }
   roots.push_back(tuple);
}

} // namespace resip
