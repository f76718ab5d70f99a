// Any bytes as an XMP packet. Where the fast tree reader accepts the text of a namespace,
// every value, array length and struct field it gives must be what the toolkit's own
// property calls give; where it refuses, the reader falls back to the toolkit's
// serialization, which it must then read in the same way.
#include "xmp/XMPPacketAccess.h"
#include "xmp/XMPTree.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kNamespaces[] = {"https://ns.corvane.com/xmp/indesign/brindle/2.0/",
                                   "http://www.corvane.dk/xmp/indesign/brindle/1.0/",
                                   "http://purl.org/dc/elements/1.1/", "http://ns.adobe.com/xap/1.0/"};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Compares the node at the path with the toolkit's answers, depth first.
void Compare(XMPPacketAccess& xmp, const XMPTree& tree, const char* ns, const std::string& prefix, int32 node,
             const std::string& path, int depth) {
    if (depth > 200) return;
    const XMPTree::Node& n = tree.At(node);
    switch (n.kind) {
    case XMPTree::kSimple: {
        std::string value;
        if (!xmp.GetPropertyUTF8(ns, path.c_str(), &value)) Fail("the toolkit has no " + path);
        if (value != n.value) Fail(path + ": tree \"" + std::string(n.value) + "\", toolkit \"" + value + "\"");
        return;
    }
    case XMPTree::kArray: {
        if (xmp.CountArrayItemsUTF8(ns, path.c_str()) != n.count) Fail(path + ": array length differs");
        int32 i = 1;
        for (int32 c = tree.FirstChild(node); c != XMPTree::kNone; c = tree.Next(c), ++i)
            Compare(xmp, tree, ns, prefix, c, path + "[" + std::to_string(i) + "]", depth + 1);
        return;
    }
    case XMPTree::kStruct:
        if (!xmp.DoesPropertyExistUTF8(ns, path.c_str())) Fail("the toolkit has no struct " + path);
        for (int32 c = tree.FirstChild(node); c != XMPTree::kNone; c = tree.Next(c))
            Compare(xmp, tree, ns, prefix, c, path + "/" + prefix + ":" + std::string(tree.At(c).name), depth + 1);
        return;
    }
}

// Every property of the packet a text parses to, as namespace, path, value and form bits,
// sorted; "(no packet)" when the toolkit does not parse it.
std::string Canonical(const std::string& text) {
    XMPPacketAccess x;
    if (!x.ParsePacket(text)) return "(no packet)";
    XmpIteratorPtr it = xmp_iterator_new(x.Tree(), nullptr, nullptr, XMP_ITER_PROPERTIES);
    if (!it) return "(no iterator)";
    XmpStringPtr ns = xmp_string_new(), path = xmp_string_new(), value = xmp_string_new();
    std::vector<std::string> nodes;
    uint32_t options = 0;
    while (xmp_iterator_next(it, ns, path, value, &options))
        nodes.push_back(std::string(xmp_string_cstr(ns)) + " " + xmp_string_cstr(path) + " = " +
                        xmp_string_cstr(value) + " " + std::to_string(options));
    xmp_string_free(ns);
    xmp_string_free(path);
    xmp_string_free(value);
    xmp_iterator_free(it);
    std::sort(nodes.begin(), nodes.end());
    std::string all;
    for (const std::string& n : nodes)
        all += n + "\n";
    return all;
}

// The same bytes with the packages held as text beside the toolkit's tree: the packet parses,
// or fails, as it does with the toolkit alone, and every text it gives holds the same
// properties. A change beside the held property, and one inside it, keep that so.
void CompareHeld(const std::string& input, XMPPacketAccess& plain) {
    XMPPacketAccess::HoldAsText(kNamespaces[0], "Packages");
    XMPPacketAccess held;
    const bool parsed = held.ParsePacket(input);
    XMPPacketAccess::HoldAsText(nullptr, nullptr);
    if (!parsed) Fail("held: the packet does not parse");
    const std::string want = Canonical(plain.SerializePacket());
    if (Canonical(held.TightText()) != want) Fail("held: the tight text differs");
    if (Canonical(held.CompactText()) != want) Fail("held: the compact text differs");
    if (held.SetPropertyUTF8(kNamespaces[0], "Beside", "b") != plain.SetPropertyUTF8(kNamespaces[0], "Beside", "b"))
        Fail("held: a change beside differs");
    if (Canonical(held.TightText()) != Canonical(plain.SerializePacket())) Fail("held: after a change beside");
    std::string a, b;
    if (held.GetPropertyUTF8(kNamespaces[0], "Packages[1]", &a) != plain.GetPropertyUTF8(kNamespaces[0], "Packages[1]", &b) ||
        a != b)
        Fail("held: a read inside differs");
    if (Canonical(held.SerializePacket()) != Canonical(plain.SerializePacket())) Fail("held: the packet differs");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!XMPPacketAccess::InitToolkit()) Fail("the toolkit did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    XMPPacketAccess::HoldAsText(nullptr, nullptr);
    {
        // With nothing held, and with the packages held: the same packet.
        XMPPacketAccess plain;
        if (plain.ParsePacket(input)) {
            CompareHeld(input, plain);
        } else {
            XMPPacketAccess::HoldAsText(kNamespaces[0], "Packages");
            XMPPacketAccess held;
            const bool parsed = held.ParsePacket(input);
            XMPPacketAccess::HoldAsText(nullptr, nullptr);
            if (parsed) Fail("held: a packet the toolkit refuses parses");
        }
    }
    XMPPacketAccess xmp;
    if (!xmp.ParsePacket(input)) return 0;
    for (const char* ns : kNamespaces) {
        std::string prefix;
        if (!xmp.GetNamespacePrefixUTF8(ns, &prefix)) continue;
        if (!prefix.empty() && prefix.back() == ':') prefix.pop_back();
        XMPTree tree;
        if (!xmp.ReadNamespaceTree(ns, &tree) || tree.Empty()) continue;
        for (int32 c = tree.FirstChild(XMPTree::Root()); c != XMPTree::kNone; c = tree.Next(c))
            Compare(xmp, tree, ns, prefix, c, std::string(tree.At(c).name), 0);
    }
    // A serialization of what was read reads back.
    const std::string text = xmp.SerializePacket();
    XMPPacketAccess again;
    if (!text.empty() && !again.ParsePacket(text)) Fail("the toolkit's serialization does not parse");
    return 0;
}
