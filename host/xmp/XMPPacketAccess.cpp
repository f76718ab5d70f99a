#include "xmp/XMPPacketAccess.h"

#include "xmp/XMPPacketLimits.h"
#include "xmp/XMPTree.h"
#include "xmp/XmpText.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

using xmptext::kRDFNamespace;
using xmptext::XmpText;

std::string ToUTF8(const WideString& w) {
    return w.GetUTF8String();
}

// The registered prefix of the namespace, without the colon; empty when unregistered.
std::string PrefixOf(const std::string& ns) {
    if (ns.empty()) return {};
    // The toolkit's registry is the process's and a registered prefix never changes, so a
    // prefix found once is kept; a namespace not registered yet is asked again next time.
    // Packets may be read on several threads at once.
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> known;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (auto it = known.find(ns); it != known.end()) return it->second;
    }
    XmpText prefix;
    if (!prefix.get() || !xmp_namespace_prefix(ns.c_str(), prefix.get())) return {};
    std::string p = prefix.str();
    if (!p.empty() && p.back() == ':') p.pop_back();
    if (!p.empty()) {
        std::lock_guard<std::mutex> hold(lock);
        known.emplace(ns, p);
    }
    return p;
}

// A step name that can follow a prefix: no path syntax, no white space.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        switch (c) {
        case '/':
        case '[':
        case ']':
        case ':':
        case '?':
        case '@':
        case '*':
        case '"':
        case '\'':
        case '=':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
            return false;
        default:
            break;
        }
    }
    return true;
}

// The property packets hold as text (XMPPacketAccess::HoldAsText).
struct HeldName {
    std::string ns, name;
};
HeldName& Held() {
    static HeldName held;
    return held;
}

// A document around one property element, for checking the element alone.
constexpr std::string_view kWrapOpen = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\""
                                       "http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                       "rdf:about=\"\">";
constexpr std::string_view kWrapClose = "</rdf:Description></rdf:RDF></x:xmpmeta>";

// What a plain tree of the held property (XMPTree::Plain, built from stored text) leaves to
// the toolkit's XML parser to refuse: a namespace declaration other than the element's own
// (which may unbind or misname a prefix), "]]>" in text, the characters U+FFFE and U+FFFF.
bool PlainText(std::string_view own) {
    const size_t first = own.find("xmlns");
    return first != std::string_view::npos && own.find("xmlns", first + 5) == std::string_view::npos &&
           own.find("]]>") == std::string_view::npos && own.find("\xEF\xBF\xBE") == std::string_view::npos &&
           own.find("\xEF\xBF\xBF") == std::string_view::npos;
}

// The held property's node in a namespace's tree built from stored text: the one field of that
// name, written as an element, plain (XMPTree::Plain); kNone for any other.
int32 HeldNode(const XMPTree& tree, const std::string& name) {
    const int32 node = tree.Field(XMPTree::Root(), name);
    if (node == XMPTree::kNone || tree.CountFields(name) != 1 || tree.At(node).end <= tree.At(node).begin ||
        !tree.Plain(node))
        return XMPTree::kNone;
    return node;
}

// The element with its own prefix declared on it (as the namespace ns), so that it can stand
// in any packet; empty when its prefix is bound there to another namespace or the text is no
// element of a prefixed name.
std::string WithOwnPrefix(std::string_view element, const std::string& ns) {
    if (element.size() < 4 || element[0] != '<' || ns.find_first_of("\"&<") != std::string::npos) return {};
    size_t nameEnd = 1;
    while (nameEnd < element.size() && !std::strchr(" \t\r\n/>", element[nameEnd]))
        ++nameEnd;
    const std::string_view name = element.substr(1, nameEnd - 1);
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view prefix = name.substr(0, colon);
    const size_t tagEnd = element.find('>');
    if (tagEnd == std::string_view::npos) return {};
    const std::string_view tag = element.substr(0, tagEnd);
    const std::string declaration = "xmlns:" + std::string(prefix) + "=";
    if (const size_t at = tag.find(declaration); at != std::string_view::npos) {
        const std::string_view value = tag.substr(at + declaration.size());
        if (value.size() < ns.size() + 2 || (value[0] != '"' && value[0] != '\'') ||
            value.substr(1, ns.size()) != ns || value[ns.size() + 1] != value[0])
            return {};
        return std::string(element);
    }
    std::string own;
    own.reserve(element.size() + declaration.size() + ns.size() + 3);
    own.append(element.substr(0, nameEnd));
    own += ' ';
    own += declaration;
    own += '"';
    own += ns;
    own += '"';
    own.append(element.substr(nameEnd));
    return own;
}

uint64 NewStamp() {
    static std::atomic<uint64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void XMPPacketAccess::Changed() {
    fDirty = true;
    fStamp = NewStamp();
    std::string().swap(fParsed);
    fHasSerialized = fHasCompact = fHasTight = false;
    std::string().swap(fSerialized);
    std::string().swap(fCompact);
    std::string().swap(fTight);
    fTrees.clear();
}

bool XMPPacketAccess::InitToolkit() {
    // Once per process, thread-safe; exempi is never terminated, since other threads or
    // static objects may still hold packets at exit.
    static const bool ok = xmp_init();
    return ok;
}

void XMPPacketAccess::HoldAsText(const char* ns, const char* name) {
    Held() = ns && *ns && name && *name ? HeldName{ns, name} : HeldName{};
}

void HoldXMPPropertyAsText(const char* ns, const char* name) {
    XMPPacketAccess::HoldAsText(ns, name);
}

int XMPPacketAccess::Within(const char* ns, const char* path) const {
    if (fHeld.empty() || !ns || !path || fHeldNS != ns) return -1;
    const std::string_view p(path);
    const size_t stepEnd = p.find_first_of("/[");
    std::string_view step = p.substr(0, stepEnd);
    if (const size_t colon = step.find(':'); colon != std::string_view::npos) step = step.substr(colon + 1);
    if (step != fHeldName) return -1;
    return stepEnd == std::string_view::npos ? 0 : 1;
}

XmpPtr XMPPacketAccess::TreeAt(const char* ns, const char* path) const {
    if (!Usable(ns, path)) return nullptr;
    if (Within(ns, path) >= 0 && !Materialize()) return nullptr;
    return fXmp;
}

bool XMPPacketAccess::Splice(std::string* text) const {
    return SpliceIn(text, fHeld, nullptr);
}

bool XMPPacketAccess::SpliceIn(std::string* text, const std::string& held, size_t* at) {
    if (held.empty()) return true;
    const size_t rdfEnd = text->rfind("</rdf:RDF>");
    if (rdfEnd == std::string::npos) return false;
    constexpr std::string_view kClose = "</rdf:Description>";
    const size_t close = text->rfind(kClose, rdfEnd);
    if (close != std::string::npos && text->find_first_not_of(" \t\r\n", close + kClose.size()) == rdfEnd) {
        text->insert(close, held);
        if (at) *at = close;
        return true;
    }
    // A packet without other properties: its description closed in its start tag.
    const size_t empty = text->rfind("/>", rdfEnd);
    if (empty == std::string::npos || text->find_first_not_of(" \t\r\n", empty + 2) != rdfEnd) return false;
    const size_t start = text->rfind("<rdf:Description", empty);
    if (start == std::string::npos || text->find('>', start) != empty + 1) return false;
    text->replace(empty, 2, ">" + held + std::string(kClose));
    if (at) *at = empty + 1;
    return true;
}

bool XMPPacketAccess::Materialize() const {
    if (fHeld.empty()) return true;
    if (!fXmp) return false;
    XmpText out;
    if (!out.get() || !xmp_serialize(fXmp, out.get(), XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0))
        return false;
    std::string text = out.str();
    if (!Splice(&text)) return false;
    XmpPtr whole = xmp_new_empty();
    if (!whole) return false;
    if (!xmp_parse(whole, text.data(), text.size())) {
        xmp_free(whole);
        return false;
    }
    xmp_free(fXmp);
    fXmp = whole;
    // The same properties: the texts kept since the last change still describe them.
    fHeld.clear();
    fHeldNS.clear();
    fHeldName.clear();
    return true;
}

std::unique_ptr<XMPTree> XMPPacketAccess::HeldTree(std::string text, size_t begin, size_t size) {
    const HeldName& held = Held();
    auto tree = std::make_unique<XMPTree>();
    if (!tree->Build(std::move(text), held.ns, XMPTree::kStoredText)) return nullptr;
    const int32 node = HeldNode(*tree, held.name);
    if (node == XMPTree::kNone || tree->At(node).begin != begin || tree->At(node).end != begin + size) return nullptr;
    return tree;
}

bool16 XMPPacketAccess::SetPropertyText(const char* ns, const char* name, const std::string& element) {
    const HeldName& held = Held();
    if (!fXmp || !ns || !name || held.ns.empty() || held.ns != ns || held.name != name) return kFalse;
    std::string own = WithOwnPrefix(element, held.ns);
    if (own.empty() || !PlainText(own)) return kFalse;
    // Another property held since another was asked for goes to the toolkit first.
    if (!fHeld.empty() && (fHeldNS != held.ns || fHeldName != held.name) && !Materialize()) return kFalse;
    const bool inToolkit = fHeld.empty() && xmp_has_property(fXmp, ns, name);
    // The packet's tight text with the element in: read as the namespace's tree, it must hold
    // the element as the property. That tree and text are the ones asked for next.
    std::string tight;
    std::unique_ptr<XMPTree> tree;
    if (!inToolkit) {
        XmpText out;
        if (!out.get() || !xmp_serialize(fXmp, out.get(), kTightOptions, 1)) return kFalse;
        tight = out.str();
        size_t at = 0;
        if (!SpliceIn(&tight, own, &at)) return kFalse;
        tree = HeldTree(tight, at, own.size());
    }
    // Where the toolkit still holds the property, or something else of the namespace is outside
    // what a stored text may hold, the element is judged alone.
    if (!tree && !HeldTree(std::string(kWrapOpen) + own + std::string(kWrapClose), kWrapOpen.size(), own.size()))
        return kFalse;
    if (inToolkit && !xmp_delete_property(fXmp, ns, name)) return kFalse;
    fHeld = std::move(own);
    fHeldNS = held.ns;
    fHeldName = held.name;
    Changed();
    if (!inToolkit) {
        fTight = std::move(tight);
        fHasTight = true;
    }
    if (tree) fTrees[held.ns] = std::move(tree);
    return kTrue;
}

XMPPacketAccess::XMPPacketAccess() : fStamp(NewStamp()) {
    if (InitToolkit()) fXmp = xmp_new_empty();
}

XMPPacketAccess::~XMPPacketAccess() {
    if (fXmp) xmp_free(fXmp);
}

bool16 XMPPacketAccess::GetNamespacePrefix(const WideString& ns, WideString* prefix) {
    std::string p;
    const bool16 ok = GetNamespacePrefixUTF8(ToUTF8(ns).c_str(), &p);
    if (prefix) *prefix = WideString(p);
    return ok;
}

bool16 XMPPacketAccess::RegisterNamespace(const WideString& ns, const WideString& suggestedPrefix,
                                          WideString* registeredPrefix) {
    if (registeredPrefix) *registeredPrefix = WideString();
    std::string uri = ToUTF8(ns);
    std::string suggested = ToUTF8(suggestedPrefix);
    if (!suggested.empty() && suggested.back() == ':') suggested.pop_back();
    if (uri.empty() || suggested.empty() || !InitToolkit()) return kFalse;
    // exempi answers false when it had to pick another prefix, though the namespace is then
    // registered: ask the registry what holds.
    XmpText ignored;
    xmp_register_namespace(uri.c_str(), suggested.c_str(), ignored.get());
    std::string actual = PrefixOf(uri);
    if (actual.empty()) return kFalse;
    if (registeredPrefix) *registeredPrefix = WideString(actual);
    return kTrue;
}

bool16 XMPPacketAccess::DoesPropertyExist(const WideString& ns, const WideString& path) {
    return DoesPropertyExistUTF8(ToUTF8(ns).c_str(), ToUTF8(path).c_str());
}

bool16 XMPPacketAccess::GetProperty(const WideString& ns, const WideString& path, WideString* value,
                                    uint32* options) {
    if (value) *value = WideString();
    if (options) *options = 0;
    std::string text;
    uint32 bits = 0;
    if (!Get(ToUTF8(ns).c_str(), ToUTF8(path).c_str(), &text, &bits)) return kFalse;
    if (value) *value = WideString(text);
    if (options) *options = bits;
    return kTrue;
}

bool16 XMPPacketAccess::SetProperty(const WideString& ns, const WideString& path, const WideString& value,
                                    uint32 options) {
    // exempi mishandles composite options here (and crashes on a null value for them).
    if (options & XMP_PROP_COMPOSITE_MASK) return kFalse;
    return Set(ToUTF8(ns).c_str(), ToUTF8(path).c_str(), ToUTF8(value).c_str(), options);
}

void XMPPacketAccess::DeleteProperty(const WideString& ns, const WideString& path) {
    DeletePropertyUTF8(ToUTF8(ns).c_str(), ToUTF8(path).c_str());
}

int32 XMPPacketAccess::CountArrayItems(const WideString& ns, const WideString& arrayPath) {
    return CountArrayItemsUTF8(ToUTF8(ns).c_str(), ToUTF8(arrayPath).c_str());
}

bool16 XMPPacketAccess::AppendArrayItem(const WideString& ns, const WideString& arrayPath,
                                        const WideString& value, int32 arrayForm, uint32 itemOptions) {
    return AppendArrayItemUTF8(ToUTF8(ns).c_str(), ToUTF8(arrayPath).c_str(), ToUTF8(value).c_str(),
                               arrayForm, itemOptions);
}

bool16 XMPPacketAccess::ComposeArrayItemPath(const WideString& ns, const WideString& arrayPath, int32 index,
                                             WideString* path) {
    if (!path) return kFalse;
    std::string p = ToUTF8(arrayPath);
    if (p.empty() || PrefixOf(ToUTF8(ns)).empty()) return kFalse;
    if (index == kLastItem)
        p += "[last()]";
    else if (index >= 1)
        p += '[' + std::to_string(index) + ']';
    else
        return kFalse;
    *path = WideString(p);
    return kTrue;
}

bool16 XMPPacketAccess::ComposeStructFieldPath(const WideString& ns, const WideString& structPath,
                                               const WideString& fieldNS, const WideString& fieldName,
                                               WideString* path) {
    if (!path) return kFalse;
    std::string p = ToUTF8(structPath), name = ToUTF8(fieldName);
    const std::string uri = ToUTF8(ns), fieldURI = ToUTF8(fieldNS);
    if (p.empty() || !IsPlainName(name) || PrefixOf(uri).empty()) return kFalse;
    std::string fieldPrefix = fieldURI == uri ? PrefixOf(uri) : PrefixOf(fieldURI);
    if (fieldPrefix.empty()) return kFalse;
    *path = WideString(p + '/' + fieldPrefix + ':' + name);
    return kTrue;
}

bool16 XMPPacketAccess::SetProperty_Date(const WideString& ns, const WideString& path,
                                         const XMPDateTime& value) {
    return SetProperty_DateUTF8(ToUTF8(ns).c_str(), ToUTF8(path).c_str(), value);
}

bool16 XMPPacketAccess::GetProperty_Date(const WideString& ns, const WideString& path, XMPDateTime* value) {
    return GetProperty_DateUTF8(ToUTF8(ns).c_str(), ToUTF8(path).c_str(), value);
}

bool16 XMPPacketAccess::GetNamespacePrefixUTF8(const char* ns, std::string* prefix) {
    std::string p = ns ? PrefixOf(ns) : std::string();
    const bool16 ok = p.empty() ? kFalse : kTrue;
    if (prefix) *prefix = std::move(p);
    return ok;
}

bool16 XMPPacketAccess::DoesPropertyExistUTF8(const char* ns, const char* path) {
    if (!Usable(ns, path)) return kFalse;
    if (Within(ns, path) == 0) return kTrue;
    XmpPtr tree = TreeAt(ns, path);
    return tree && xmp_has_property(tree, ns, path) ? kTrue : kFalse;
}

bool XMPPacketAccess::Get(const char* ns, const char* path, std::string* value, uint32* options) {
    XmpPtr tree = TreeAt(ns, path);
    if (!tree || !fScratch.get()) return false;
    uint32_t bits = 0;
    if (!xmp_get_property(tree, ns, path, fScratch.get(), &bits)) return false;
    const char* s = xmp_string_cstr(fScratch.get());
    if (value) value->assign(s ? s : "", s ? xmp_string_len(fScratch.get()) : 0);
    if (options) *options = bits;
    return true;
}

bool16 XMPPacketAccess::GetPropertyUTF8(const char* ns, const char* path, std::string* value) {
    if (value) value->clear();
    return Get(ns, path, value, nullptr) ? kTrue : kFalse;
}

bool XMPPacketAccess::Set(const char* ns, const char* path, const char* value, uint32 options) {
    XmpPtr tree = TreeAt(ns, path);
    if (!tree || !xmp_set_property(tree, ns, path, value ? value : "", options)) return false;
    Changed();
    return true;
}

bool16 XMPPacketAccess::SetPropertyUTF8(const char* ns, const char* path, const char* value) {
    return Set(ns, path, value, 0) ? kTrue : kFalse;
}

void XMPPacketAccess::DeletePropertyUTF8(const char* ns, const char* path) {
    if (!Usable(ns, path)) return;
    if (Within(ns, path) == 0) {
        fHeld.clear();
        fHeldNS.clear();
        fHeldName.clear();
        Changed();
        return;
    }
    XmpPtr tree = TreeAt(ns, path);
    if (!tree || !xmp_has_property(tree, ns, path)) return;
    if (xmp_delete_property(tree, ns, path)) Changed();
}

int32 XMPPacketAccess::CountArrayItemsUTF8(const char* ns, const char* arrayPath) {
    XmpPtr tree = TreeAt(ns, arrayPath);
    if (!tree) return 0;
    // Indexing something that is not an array makes exempi complain on standard error.
    uint32_t bits = 0;
    if (!fScratch.get() || !xmp_get_property(tree, ns, arrayPath, fScratch.get(), &bits) ||
        !(bits & XMP_PROP_VALUE_IS_ARRAY))
        return 0;
    std::string item = arrayPath;
    const size_t base = item.size();
    auto has = [&](int32 n) {
        item.resize(base);
        item += '[';
        item += std::to_string(n);
        item += ']';
        return xmp_has_property(tree, ns, item.c_str());
    };
    // The C API cannot count: find the last item by doubling, then halving.
    if (!has(1)) return 0;
    int32 present = 1;
    int32 absent = 2;
    while (has(absent)) {
        present = absent;
        if (absent > INT32_MAX / 2) return present;
        absent *= 2;
    }
    while (absent - present > 1) {
        int32 mid = present + (absent - present) / 2;
        if (has(mid))
            present = mid;
        else
            absent = mid;
    }
    return present;
}

bool16 XMPPacketAccess::AppendArrayItemUTF8(const char* ns, const char* arrayPath, const char* value,
                                            int32 arrayForm, uint32 itemOptions) {
    XmpPtr tree = TreeAt(ns, arrayPath);
    if (!tree) return kFalse;
    uint32_t arrayOptions = 0;
    switch (arrayForm) {
    case 0:
        break;
    case kArrayUnordered:
        arrayOptions = XMP_PROP_VALUE_IS_ARRAY;
        break;
    case kArrayOrdered:
        arrayOptions = XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED;
        break;
    case kArrayAlternative:
        arrayOptions = XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED | XMP_PROP_ARRAY_IS_ALT;
        break;
    default:
        return kFalse;
    }
    const char* itemValue = value ? value : "";
    if (itemOptions & XMP_PROP_COMPOSITE_MASK) {
        // A composite item must be given no value at all: with one, the toolkit fails after
        // it has already created the array.
        if (*itemValue) return kFalse;
        itemValue = nullptr;
    }
    if (!xmp_append_array_item(tree, ns, arrayPath, arrayOptions, itemValue, itemOptions)) return kFalse;
    Changed();
    return kTrue;
}

bool16 XMPPacketAccess::SetProperty_DateUTF8(const char* ns, const char* path, const XMPDateTime& value) {
    if (!Usable(ns, path) || !XMPTree::ValidDate(value)) return kFalse;
    // The toolkit's date call costs about twice a plain set: the common forms are written
    // here as the same text.
    char text[32];
    if (XMPTree::FormatDate(value, text)) return Set(ns, path, text, 0) ? kTrue : kFalse;
    XmpDateTime d{};
    d.year = value.year;
    d.month = value.month;
    d.day = value.day;
    d.hour = value.hour;
    d.minute = value.minute;
    d.second = value.second;
    d.tzSign = value.tzSign;
    d.tzHour = value.tzHour;
    d.tzMinute = value.tzMinute;
    d.nanoSecond = value.nanoSecond;
    XmpPtr tree = TreeAt(ns, path);
    if (!tree || !xmp_set_property_date(tree, ns, path, &d, 0)) return kFalse;
    Changed();
    return kTrue;
}

bool16 XMPPacketAccess::GetProperty_DateUTF8(const char* ns, const char* path, XMPDateTime* value) {
    if (!value) return kFalse;
    *value = XMPDateTime{};
    XmpPtr tree = TreeAt(ns, path);
    if (!tree) return kFalse;
    XmpDateTime d{};
    if (!xmp_get_property_date(tree, ns, path, &d, nullptr)) return kFalse;
    value->year = d.year;
    value->month = d.month;
    value->day = d.day;
    value->hour = d.hour;
    value->minute = d.minute;
    value->second = d.second;
    value->tzSign = d.tzSign;
    value->tzHour = d.tzHour;
    value->tzMinute = d.tzMinute;
    value->nanoSecond = d.nanoSecond;
    return kTrue;
}

bool16 XMPPacketAccess::ReadNamespaceTree(const char* ns, XMPTree* tree) {
    if (!tree) return kFalse;
    tree->Clear();
    if (!fXmp || !ns || !*ns) return kFalse;
    if (const auto kept = fTrees.find(std::string_view(ns)); kept != fTrees.end() && tree->CopyFrom(*kept->second))
        return kTrue;
    // The text of the last parse, else a serialization made already, else the tight text that
    // a JPEG's save takes as it is.
    bool built = !fParsed.empty() && tree->Build(fParsed, ns, XMPTree::kStoredText);
    if (!built && fHasCompact) built = tree->Build(fCompact, ns);
    if (!built && !TightText().empty()) built = tree->Build(fTight, ns);
    if (!built && !fHasCompact && !CompactText().empty()) built = tree->Build(fCompact, ns);
    if (!built) return kFalse;
    auto keep = std::make_unique<XMPTree>();
    if (keep->CopyFrom(*tree)) fTrees[ns] = std::move(keep);
    return kTrue;
}

const std::string& XMPPacketAccess::Kept(uint32 options, uint32 padding, std::string* text, bool* has) const {
    static const std::string none;
    if (!fXmp) return none;
    if (!*has) {
        XmpText out;
        if (!out.get() || !xmp_serialize(fXmp, out.get(), options, padding)) return none;
        *text = out.str();
        // The held property goes back in where the toolkit's layout lets it; otherwise the
        // toolkit takes it and serializes the whole packet.
        if (!Splice(text)) {
            if (!Materialize() || !xmp_serialize(fXmp, out.get(), options, padding)) return none;
            *text = out.str();
        }
        *has = true;
    }
    return *text;
}

const std::string& XMPPacketAccess::CompactText() const {
    return Kept(XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0, &fCompact, &fHasCompact);
}

const std::string& XMPPacketAccess::TightText() const {
    return Kept(kTightOptions, 1, &fTight, &fHasTight);
}

std::string XMPPacketAccess::SerializePacket() const {
    if (!fXmp) return {};
    // Laid out by the toolkit whole, the held property as well.
    if (!Materialize()) return {};
    if (fHasSerialized) return fSerialized;
    XmpText out;
    // Padding 0 asks for the toolkit's default, which lets a file handler update in place.
    if (!out.get() || !xmp_serialize(fXmp, out.get(), XMP_SERIAL_ENCODEUTF8, 0)) return {};
    fSerialized = out.str();
    fHasSerialized = true;
    return fSerialized;
}

bool16 XMPPacketAccess::ParsePacket(const std::string& rdf) {
    // The toolkit reads text without any RDF as an empty packet; that is not a packet.
    if (rdf.find(kRDFNamespace) == std::string::npos || !InitToolkit()) return kFalse;
    if (!XMPPacketLimits::Check(rdf)) return kFalse;
    XmpPtr fresh = xmp_new_empty();
    if (!fresh) return kFalse;
    const std::string_view head = std::string_view(rdf).substr(0, 1024);
    const bool toolkitLayout = head.find("<x:xmpmeta") != std::string_view::npos;
    // The held property's text is kept aside and the toolkit parses the rest; its namespace's
    // tree, built to find it, is the one a reader asks for next.
    std::string held;
    std::unique_ptr<XMPTree> tree;
    const HeldName& name = Held();
    if (toolkitLayout && !name.ns.empty() && rdf.find(name.ns) != std::string::npos) {
        tree = std::make_unique<XMPTree>();
        if (tree->Build(rdf, name.ns, XMPTree::kStoredText)) {
            if (const int32 node = HeldNode(*tree, name.name); node != XMPTree::kNone) {
                const XMPTree::Node& n = tree->At(node);
                std::string own = WithOwnPrefix(std::string_view(rdf).substr(n.begin, n.end - n.begin), name.ns);
                std::string rest = rdf;
                rest.erase(n.begin, n.end - n.begin);
                if (!own.empty() && PlainText(own) && xmp_parse(fresh, rest.data(), rest.size()))
                    held = std::move(own);
            }
        } else {
            tree.reset();
        }
    }
    if (held.empty()) {
        // The whole text, into a tree that no failed attempt above has touched.
        xmp_free(fresh);
        fresh = xmp_new_empty();
        if (!fresh) return kFalse;
        if (!xmp_parse(fresh, rdf.data(), rdf.size())) {
            xmp_free(fresh);
            return kFalse;
        }
    }
    if (fXmp) xmp_free(fXmp);
    fXmp = fresh;
    Changed();
    fHeldNS = held.empty() ? std::string() : name.ns;
    fHeldName = held.empty() ? std::string() : name.name;
    fHeld = std::move(held);
    // Kept while the tree stays as parsed: a reader of a whole namespace may then read it
    // instead of a new serialization. Only text in the toolkit's layout is worth keeping.
    if (toolkitLayout) fParsed = rdf;
    if (tree) fTrees[name.ns] = std::move(tree);
    return kTrue;
}
