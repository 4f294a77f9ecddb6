#pragma once
// resip::GenericPidfContents: an "application/pidf+xml" presence document
// (RFC 3863) built in code as a tree of nodes and encoded as XML. Received
// presence documents are not read into nodes: the factory leaves them as
// GenericContents, whose text is all the receivers use.
//
// A node has a namespace prefix written with its colon ("dm:", empty for the
// default PIDF namespace), a tag, attributes in the order they were added,
// a text value and child nodes. Text and attribute values are escaped on
// output.
//
// Threads: as Contents (one thread at a time).

#include <utility>
#include <vector>

#include "sipstack/stack/Contents.h"

namespace resip
{

class Uri;

class GenericPidfContents : public Contents
{
public:
   struct Node
   {
      Data mNamespacePrefix;
      Data mTag;
      std::vector<std::pair<Data, Data>> mAttributes;
      Data mValue;
      std::vector<Node> mChildren;
   };
   using NodeList = std::vector<Node>;

   // The type application/pidf+xml.
   static const Mime& getStaticType();
   // "urn:ietf:params:xml:ns:pidf", the default namespace of the document.
   static const Data& pidfNamespaceUri();

   GenericPidfContents();
   GenericPidfContents(const HeaderFieldValue& body, const Mime& type);
   GenericPidfContents(const GenericPidfContents&) = default;
   GenericPidfContents& operator=(const GenericPidfContents&) = default;
   ~GenericPidfContents() override;

   GenericPidfContents* clone() const override;
   // Received bytes are kept as they are and encoded unchanged.
   void parse(ParseBuffer& pb) override;
   EncodeStream& encodeParsed(EncodeStream& str) const override;

   // The presence element's entity attribute (a URI as text).
   void setEntity(const Data& entity);
   void setEntity(const Uri& entity);
   const Data& getEntity() const;

   // A further xmlns declaration on the presence element; a prefix already
   // declared gets the new URI.
   void addNamespace(const Data& uri, const Data& prefix);
   const std::vector<std::pair<Data, Data>>& getNamespaces() const { return mNamespaces; }

   const NodeList& getRootNodes() const;
   NodeList& getRootNodes();
   void addRootNode(const Node& node);

   // Replaces the tuple of that id (or appends one) with
   //   <tuple id=..><status><basic>open|closed</basic></status>
   //   <contact priority=..>contact</contact><note>note</note>
   //   <timestamp>..</timestamp></tuple>
   // where empty contact, priority, note or timestamp leave their element out.
   void setSimplePresenceTupleNode(const Data& id, bool online, const Data& timestamp, const Data& note,
                                   const Data& contact, const Data& contactPriority);

private:
   Data mEntity;
   std::vector<std::pair<Data, Data>> mNamespaces;
   NodeList mRootNodes;
};

} // namespace resip
