// The properties of one namespace of an XMP packet, read at once as a plain tree.
//
// A reader that wants most of a large subtree asks for it this way instead of one property
// call per value: each such call makes the toolkit parse the path and walk from the root.
// The tree is built from the packet as the toolkit serializes it, in the RDF form it writes
// (simple values and struct fields as elements, rdf:parseType="Resource" structs, rdf:Seq/
// Bag/Alt arrays). Build refuses anything outside that form (general qualifiers, rdf:value,
// URI values, nested rdf:Description…); a caller then reads through the property calls.
//
// Node 0 is the namespace itself, a struct of its top-level properties. Fields of other
// namespaces are left out, as a path composed in this namespace never reaches them. A
// composite node has no value, as the property calls report it.
#pragma once

#include "base/PMTypes.h"
#include "xmp/XMPDateTime.h"

#include <string>
#include <string_view>
#include <vector>

class XMPTree {
public:
    enum Kind : uchar { kSimple, kStruct, kArray };
    enum Form : uchar { kSeq, kBag, kAlt }; // of an array
    static constexpr int32 kNone = -1;

    struct Node {
        std::string_view name;  // local name of a struct field; empty for an array item
        std::string_view value; // decoded UTF-8, simple values only
        int32 firstChild = kNone;
        int32 next = kNone;
        int32 count = 0; // children
        Kind kind = kSimple;
        Form form = kSeq;
        // The node (below the root) carries what its fields here leave out: fields or
        // attributes of another namespace, or a language.
        bool foreign = false;
        // A property of the namespace written as an element: where that element lies in the
        // text given to Build, its end one past its last byte. Both 0 for any other node.
        uint32 begin = 0, end = 0;
    };

    XMPTree() = default;
    XMPTree(const XMPTree&) = delete;
    XMPTree& operator=(const XMPTree&) = delete;

    // Where the text comes from. The toolkit's own serialization of a packet gives its tree
    // exactly. A packet as stored (the text the toolkit parsed, unchanged since) does so only
    // where the toolkit's parse keeps every value as written: such text must also be UTF-8
    // and free of the control characters the parse replaces.
    enum Source { kToolkitText, kStoredText };

    // From RDF/XML in the form described above; false (and an empty tree) when the text has
    // anything else.
    bool Build(std::string rdf, std::string_view ns, Source source = kToolkitText);
    // Makes this tree a copy of another (its text and nodes), far quicker than building it
    // again; false (and an empty tree) should a node not lie in the other's text.
    bool CopyFrom(const XMPTree& other);
    void Clear();
    bool Empty() const { return fNodes.empty(); }

    static constexpr int32 Root() { return 0; }
    const Node& At(int32 node) const { return fNodes[static_cast<size_t>(node)]; }
    // The field of a struct node (or of the root) with this name; kNone when missing.
    int32 Field(int32 node, std::string_view name) const;
    // The value of a simple node; empty for a composite or missing node.
    std::string_view Value(int32 node) const { return node == kNone ? std::string_view() : At(node).value; }
    // Items of an array node; 0 for anything else.
    int32 Count(int32 node) const { return node == kNone || At(node).kind != kArray ? 0 : At(node).count; }
    int32 FirstChild(int32 node) const { return node == kNone ? kNone : At(node).firstChild; }
    int32 Next(int32 node) const { return node == kNone ? kNone : At(node).next; }
    // Whether a value may go into a packet's text as it stands, to be read as the toolkit would
    // store it when it is set: valid UTF-8, without U+FFFE and U+FFFF (which no XML text may
    // hold), and without the characters the toolkit turns into spaces as it sets a value or
    // parses a packet (C0 controls other than tab, line feed and carriage return; DEL; C1).
    static bool KeptAsSet(std::string_view value);
    // The fields of the root with this name.
    int32 CountFields(std::string_view name) const;
    // Whether the node and everything below it are plain: nothing of another namespace, no
    // language, names of ASCII letters, digits, '_', '-' and '.', no name twice in a struct.
    bool Plain(int32 node) const;

    // An XMP date-time text as the toolkit's date conversion reads it; false when the text is
    // not a date, the value then zeroed. Common forms are read here, others by the toolkit.
    static bool ParseDate(std::string_view text, XMPDateTime* value);
    // Whether every member is in its range (month and day 0 stand for a date given to the
    // year or month only); the toolkit refuses to set a date that is not.
    static bool ValidDate(const XMPDateTime& value);
    // The text the toolkit writes for a date-time with a time of day and no fraction:
    // "YYYY-MM-DDThh:mm", then ":ss" unless the seconds are 0, then the zone unless its sign
    // is 0. False for a date that is not valid and for the forms left to the toolkit (a date
    // alone, fractions, years outside 1..9999, days it would roll over into the next month).
    static bool FormatDate(const XMPDateTime& value, char (&text)[32]);

private:
    class Scanner;
    std::string fText; // the serialized packet; values are decoded in place
    std::vector<Node> fNodes;
};
