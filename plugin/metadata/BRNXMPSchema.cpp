#include "metadata/BRNXMPSchema.h"

#include "CVLog.h"
#include "base/GlobalTime.h"
#include "files/BRNUtils.h"
#include "io/FileUtils.h"
#include "logic/BRNPackageUtils.h"
#include "xmp/XMPTree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Paths are composed here in UTF-8 by the convention of XMPPacketAccess.h (the bare name
// first, the registered prefix on every later step) and handed to the UTF-8 calls: the
// store is asked for nothing per value but the value itself.

std::string U8(const PMString& s) {
    return s.GetUTF8String();
}

const char* Flag(bool16 v) {
    return v ? "True" : "False";
}

// "True" in any case, as PMString::IsEqualNoCase compares: ASCII letters only, so the bytes
// decide as the UTF-16 units would.
bool IsTrue(std::string_view s) {
    if (s.size() != 4) return false;
    const char* t = "true";
    for (size_t i = 0; i < 4; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != t[i]) return false;
    }
    return true;
}

PMString Text(std::string_view s) {
    PMString p(s);
    p.SetTranslatable(kFalse);
    return p;
}

int32 Number(std::string_view s) {
    return Text(s).GetAsNumber();
}

void AppendIndex(std::string& path, int32 index) {
    // "[index]", the digits written from the end of the buffer.
    char buf[16];
    char* p = buf + sizeof buf;
    *--p = ']';
    uint32 n = index < 0 ? 0u - static_cast<uint32>(index) : static_cast<uint32>(index);
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (index < 0) *--p = '-';
    *--p = '[';
    path.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

// What a write means one top-level property of the namespace to hold, recorded in the order
// the writer makes it: arrays and their items as they come into being, values as last set.
// Applied against the namespace as read before the write, it changes only what differs, so
// that a set of one field costs a few property calls instead of one for every value of
// every package.
class Plan {
public:
    enum Op : uchar { kArray, kItem, kValue, kDate };
    struct Step {
        Op op;
        bool live = true;     // false once deleted or set again later
        int32 count = 0;      // kItem: the items of its array before it
        std::string path;     // the composed path
        std::string array;    // kItem: its array
        std::string value;    // kValue: the UTF-8 text
        XMPDateTime date;     // kDate: a date whose text the toolkit makes
    };

    const std::deque<Step>& Steps() const { return fSteps; }
    // The live step at path, or -1.
    int32 Find(std::string_view path) const {
        const auto it = fByPath.find(path);
        return it == fByPath.end() ? -1 : it->second;
    }

    void Array(const std::string& path) { Add(Step{kArray, true, 0, path, {}, {}, {}}); }
    void Item(const std::string& array, const std::string& path, int32 count) {
        Add(Step{kItem, true, count, path, array, {}, {}});
    }
    void Value(const char* path, const char* value) { Add(Step{kValue, true, 0, path, {}, value, {}}); }
    void Date(const char* path, const XMPDateTime& date) { Add(Step{kDate, true, 0, path, {}, {}, date}); }
    // A delete: the step at path and everything below it.
    void Delete(const char* path) {
        const std::string_view p(path);
        const auto found = fByPath.find(p);
        if (found != fByPath.end() && (fSteps[static_cast<size_t>(found->second)].op == kValue ||
                                       fSteps[static_cast<size_t>(found->second)].op == kDate)) {
            // A value has nothing below it.
            fSteps[static_cast<size_t>(found->second)].live = false;
            fByPath.erase(found);
            return;
        }
        for (Step& st : fSteps) {
            if (!st.live) continue;
            const std::string_view q(st.path);
            if (q == p || (q.size() > p.size() && q.substr(0, p.size()) == p &&
                           (q[p.size()] == '/' || q[p.size()] == '['))) {
                st.live = false;
                fByPath.erase(std::string_view(st.path));
            }
        }
    }

private:
    void Add(Step st) {
        const auto idx = static_cast<int32>(fSteps.size());
        fSteps.push_back(std::move(st));
        // Keyed by a view of the step's own path: a deque never moves what it holds.
        const auto [it, fresh] = fByPath.try_emplace(std::string_view(fSteps.back().path), idx);
        if (!fresh) {
            // Set again: it moves to here, as a member set again moves to the end of its struct.
            fSteps[static_cast<size_t>(it->second)].live = false;
            fByPath.erase(it);
            fByPath.emplace(std::string_view(fSteps.back().path), idx);
        }
    }

    std::deque<Step> fSteps;
    std::unordered_map<std::string_view, int32> fByPath;
};

// Writes under one namespace. Arrays it fills were created (or emptied) by this write, so
// their item count is known: item 1 is appended, which creates the array in the ordered
// form; a later item comes into being with its first member, the toolkit creating the item
// at count + 1 just as an append would. A plan's steps are applied by the same calls, to
// arrays that hold exactly the items before the one made.
class Writer {
public:
    Writer(IXMPPacketAccess* xmp, std::string ns, std::string prefix)
        : fXMP(xmp), fNS(std::move(ns)), fPrefix(std::move(prefix)) {}

    IXMPPacketAccess* XMP() const { return fXMP; }
    const char* NS() const { return fNS.c_str(); }
    const std::string& Prefix() const { return fPrefix; }
    // While a plan is given, the calls below record into it and change nothing.
    void Record(Plan* plan) { fPlan = plan; }

    // structPath + "/prefix:name"
    std::string Member(const std::string& structPath, const char* name) const {
        std::string p;
        p.reserve(structPath.size() + fPrefix.size() + 24);
        p += structPath;
        p += '/';
        p += fPrefix;
        p += ':';
        p += name;
        return p;
    }
    // The same, in a buffer that keeps "structPath/prefix:" while the struct stays the same.
    const char* MemberPath(const std::string& structPath, const char* name) {
        const size_t n = structPath.size();
        if (fBase != n + fPrefix.size() + 2 || std::memcmp(fPath.data(), structPath.data(), n) != 0) {
            fPath.assign(structPath);
            fPath += '/';
            fPath += fPrefix;
            fPath += ':';
            fBase = fPath.size();
        } else {
            fPath.resize(fBase);
        }
        fPath += name;
        return fPath.c_str();
    }

    // Item `count + 1` of an array this write filled with `count` items so far.
    std::string NewItem(const std::string& array, int32 count) {
        std::string item = array;
        AppendIndex(item, count + 1);
        if (fPlan) {
            if (count == 0) fPlan->Array(array);
            fPlan->Item(array, item, count);
            return item;
        }
        ItemPath(array, count);
        return item;
    }

    void Set(const std::string& structPath, const char* name, const char* value) {
        if (fPlan) {
            fPlan->Value(MemberPath(structPath, name), value);
            return;
        }
        SetPath(MemberPath(structPath, name), value);
    }
    // A value by its whole path; the first member set on an item this write appends makes it.
    void SetPath(const char* path, const char* value) {
        if (fXMP->SetPropertyUTF8(NS(), path, value) || fPending.empty()) {
            fPending.clear();
            return;
        }
        // The item was not created by its first member: append it as the toolkit would have.
        fXMP->AppendArrayItemUTF8(NS(), fPending.c_str(), "", IXMPPacketAccess::kArrayOrdered,
                                  IXMPPacketAccess::kItemIsStruct);
        fPending.clear();
        fXMP->SetPropertyUTF8(NS(), path, value);
    }
    // An item of an array, at `count + 1`: appended to make the array, else made by its first
    // member.
    void ItemPath(const std::string& array, int32 count) {
        if (count == 0) {
            fXMP->AppendArrayItemUTF8(NS(), array.c_str(), "", IXMPPacketAccess::kArrayOrdered,
                                      IXMPPacketAccess::kItemIsStruct);
            fPending.clear();
        } else {
            fPending = array;
        }
    }
    void Set(const std::string& structPath, const char* name, const std::string& value) {
        Set(structPath, name, value.c_str());
    }
    void Set(const std::string& structPath, const char* name, const PMString& value) {
        // The text converted into a reused buffer; ASCII (most text) unit by unit, the rest
        // as PMString converts it.
        const std::u16string& units = value.Units();
        fValue.resize(units.size());
        size_t i = 0;
        for (; i < units.size() && units[i] < 0x80; ++i)
            fValue[i] = static_cast<char>(units[i]);
        if (i < units.size()) {
            fValue.resize(i);
            fValue += StringUtils::UTF16ToUTF8(std::u16string_view(units).substr(i));
        }
        Set(structPath, name, fValue.c_str());
    }
    void Delete(const std::string& structPath, const char* name) {
        if (fPlan)
            fPlan->Delete(MemberPath(structPath, name));
        else
            fXMP->DeletePropertyUTF8(NS(), MemberPath(structPath, name));
    }
    // A member set again moves to the end of its struct; one set first on a fresh item needs
    // no delete.
    void DeleteThenSet(const std::string& structPath, const char* name, const std::string& value,
                       bool fresh) {
        if (!fresh) Delete(structPath, name);
        Set(structPath, name, value);
    }
    void SetDate(const std::string& structPath, const char* name, const XMPDateTime& value) {
        if (!fPlan) {
            fXMP->SetProperty_DateUTF8(NS(), MemberPath(structPath, name), value);
            return;
        }
        // Recorded as the text the toolkit would store, where that text is known here.
        char text[32];
        if (XMPTree::FormatDate(value, text))
            fPlan->Value(MemberPath(structPath, name), text);
        else
            fPlan->Date(MemberPath(structPath, name), value);
    }
    std::string Get(const std::string& structPath, const char* name) {
        std::string v;
        fXMP->GetPropertyUTF8(NS(), MemberPath(structPath, name), &v);
        return v;
    }
    int32 Count(const std::string& array) { return fXMP->CountArrayItemsUTF8(NS(), array.c_str()); }
    // One struct item per string, each with member "Value", into an array this write creates.
    void WriteList(const std::string& structPath, const char* name, const PMStringList& values) {
        const std::string array = Member(structPath, name);
        int32 n = 0;
        for (const PMString& v : values)
            Set(NewItem(array, n++), "Value", v);
    }

private:
    IXMPPacketAccess* fXMP;
    std::string fNS;
    std::string fPrefix;
    std::string fPath;    // the member path handed to the store, reused
    size_t fBase = 0;     // length of its "structPath/prefix:" part
    std::string fValue;   // a value converted to UTF-8, reused
    std::string fPending; // the array whose item the next Set creates
    Plan* fPlan = nullptr;
};

// The steps of a plan that the namespace as read before the write already holds, and the
// paths to delete (in the order found); false when the property differs in form (a simple
// value where the plan has an array, an array other than an ordered one, fields of another
// namespace, a language), which the caller then writes afresh.
class PlanDiff {
public:
    PlanDiff(const Plan& plan, const XMPTree& tree, const std::string& prefix)
        : fPlan(plan), fTree(tree), fPrefix(prefix), fHeld(plan.Steps().size(), false) {}

    bool Run(const char* root) {
        const int32 node = fTree.Field(XMPTree::Root(), root);
        if (node == XMPTree::kNone) return true;
        std::string path(root);
        return Visit(node, path);
    }
    // Whether the namespace as read holds exactly what the plan records; stops at the first
    // difference.
    bool Same(const char* root) {
        fStopAtChange = true;
        if (fTree.Field(XMPTree::Root(), root) == XMPTree::kNone || !Run(root) || fChanged) return false;
        const auto& steps = fPlan.Steps();
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i].live && !fHeld[i]) return false;
        return true;
    }
    bool Held(size_t step) const { return fHeld[step]; }
    const std::vector<std::string>& Deletes() const { return fDeletes; }

private:
    bool Visit(int32 node, std::string& path) {
        const XMPTree::Node& n = fTree.At(node);
        const int32 step = fPlan.Find(path);
        if (step < 0) {
            fDeletes.push_back(path);
            return Changed();
        }
        if (n.foreign) return false;
        const Plan::Step& st = fPlan.Steps()[static_cast<size_t>(step)];
        switch (st.op) {
        case Plan::kValue:
            if (n.kind != XMPTree::kSimple) return false;
            fHeld[static_cast<size_t>(step)] = n.value == st.value;
            return fHeld[static_cast<size_t>(step)] || Changed();
        case Plan::kDate:
            return n.kind == XMPTree::kSimple && Changed();
        case Plan::kItem:
            if (n.kind != XMPTree::kStruct) return false;
            fHeld[static_cast<size_t>(step)] = true;
            return Children(node, path, false);
        case Plan::kArray:
            if (n.kind != XMPTree::kArray || n.form != XMPTree::kSeq) return false;
            fHeld[static_cast<size_t>(step)] = true;
            return Children(node, path, true);
        }
        return false;
    }
    bool Children(int32 node, std::string& path, bool items) {
        const size_t base = path.size();
        int32 index = 0;
        for (int32 c = fTree.FirstChild(node); c != XMPTree::kNone; c = fTree.Next(c)) {
            if (items) {
                AppendIndex(path, ++index);
            } else {
                path += '/';
                path += fPrefix;
                path += ':';
                path += fTree.At(c).name;
            }
            const bool ok = Visit(c, path);
            path.resize(base);
            if (!ok) return false;
        }
        return true;
    }

    // A difference found: the walk goes on unless only sameness is asked.
    bool Changed() {
        fChanged = true;
        return !fStopAtChange;
    }

    const Plan& fPlan;
    const XMPTree& fTree;
    const std::string& fPrefix;
    std::vector<bool> fHeld;
    std::vector<std::string> fDeletes;
    bool fStopAtChange = false;
    bool fChanged = false;
};

// Makes the top-level property `root` hold what the plan records. With the namespace as read
// before the write (tree not null), only what differs is changed: values set in place, items
// and members the plan no longer has deleted (the last first, so that the indexes of the
// items before them stay), new items appended. Otherwise the property is written afresh.
void Apply(Writer& s, const Plan& plan, const char* root, const XMPTree* tree) {
    IXMPPacketAccess* xmp = s.XMP();
    std::optional<PlanDiff> diff;
    if (tree) {
        diff.emplace(plan, *tree, s.Prefix());
        if (!diff->Run(root)) diff.reset();
    }
    if (diff) {
        const auto& deletes = diff->Deletes();
        for (auto it = deletes.rbegin(); it != deletes.rend(); ++it)
            xmp->DeletePropertyUTF8(s.NS(), it->c_str());
    } else {
        xmp->DeletePropertyUTF8(s.NS(), root);
    }
    const auto& steps = plan.Steps();
    for (size_t i = 0; i < steps.size(); ++i) {
        const Plan::Step& st = steps[i];
        if (!st.live || (diff && diff->Held(i))) continue;
        switch (st.op) {
        case Plan::kArray:
            break; // made by its first item
        case Plan::kItem:
            s.ItemPath(st.array, st.count);
            break;
        case Plan::kValue:
            s.SetPath(st.path.c_str(), st.value.c_str());
            break;
        case Plan::kDate:
            // A date the toolkit formats: written afresh, as a failed conversion leaves none.
            xmp->DeletePropertyUTF8(s.NS(), st.path.c_str());
            xmp->SetProperty_DateUTF8(s.NS(), st.path.c_str(), st.date);
            break;
        }
    }
}

// A value as an attribute value, escaped as the toolkit escapes it.
void AppendAttributeValue(std::string& out, std::string_view v) {
    for (char c : v) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#x9;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        default:
            out += c;
            break;
        }
    }
}

// The top-level property a plan records, as one RDF/XML element in the toolkit's compact form:
// each item a struct whose simple members are attributes and whose arrays are elements. False
// where that element would not hold what the plan's calls make: a date the toolkit formats, an
// array or item without members, items out of order, a value the toolkit changes as it sets it.
class PlanText {
public:
    PlanText(const Plan& plan, const std::string& prefix) : fPlan(plan), fPrefix(prefix) {}

    bool Write(const char* root, std::string* out) {
        fNodes.clear();
        fNodes.reserve(fPlan.Steps().size() + 1);
        fByPath.reserve(fPlan.Steps().size());
        fLastStruct = {};
        fNodes.push_back(Node{});
        for (const Plan::Step& st : fPlan.Steps()) {
            if (!st.live) continue;
            if (!Add(st, root)) return false;
        }
        const Node& top = fNodes[0];
        if (top.children.size() != 1 || !fNodes[top.children[0]].array) return false;
        out->clear();
        out->reserve(4096);
        return Element(top.children[0], out);
    }

private:
    struct Node {
        std::string_view name; // a member's local name; empty for an item
        const std::string* value = nullptr;
        bool array = false;
        std::vector<size_t> children;
    };

    // The member's struct node (0 for the root property) and its local name.
    bool Member(std::string_view path, const char* root, size_t* parent, std::string_view* name) {
        if (path == root) {
            *parent = 0;
            *name = path;
            return true;
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) return false;
        const std::string_view step = path.substr(slash + 1);
        if (step.size() <= fPrefix.size() + 1 || step.compare(0, fPrefix.size(), fPrefix) != 0 ||
            step[fPrefix.size()] != ':')
            return false;
        // Members come one after another into the same struct.
        const std::string_view structPath = path.substr(0, slash);
        if (structPath != fLastStruct) {
            const auto it = fByPath.find(structPath);
            if (it == fByPath.end() || fNodes[it->second].array) return false;
            fLastStruct = structPath;
            fLastNode = it->second;
        }
        *parent = fLastNode;
        *name = step.substr(fPrefix.size() + 1);
        return true;
    }

    bool Add(const Plan::Step& st, const char* root) {
        size_t parent = 0;
        std::string_view name;
        switch (st.op) {
        case Plan::kArray:
            if (!Member(st.path, root, &parent, &name)) return false;
            return NewNode(parent, name, nullptr, true, st.path);
        case Plan::kItem: {
            const auto it = fByPath.find(st.array);
            if (it == fByPath.end() || !fNodes[it->second].array ||
                fNodes[it->second].children.size() != static_cast<size_t>(st.count))
                return false;
            return NewNode(it->second, {}, nullptr, false, st.path);
        }
        case Plan::kValue:
            if (!Member(st.path, root, &parent, &name) || parent == 0 || !XMPTree::KeptAsSet(st.value)) return false;
            return NewNode(parent, name, &st.value, false, {});
        case Plan::kDate:
            return false;
        }
        return false;
    }

    bool NewNode(size_t parent, std::string_view name, const std::string* value, bool array, std::string_view path) {
        const size_t idx = fNodes.size();
        fNodes.push_back(Node{name, value, array, {}});
        fNodes[parent].children.push_back(idx);
        return path.empty() || fByPath.emplace(path, idx).second;
    }

    bool Element(size_t node, std::string* out) const {
        const Node& n = fNodes[node];
        if (n.children.empty()) return false;
        *out += '<';
        *out += fPrefix;
        *out += ':';
        *out += n.name;
        *out += "><rdf:Seq>";
        for (size_t item : n.children)
            if (!Item(item, out)) return false;
        *out += "</rdf:Seq></";
        *out += fPrefix;
        *out += ':';
        *out += n.name;
        *out += '>';
        return true;
    }

    bool Item(size_t node, std::string* out) const {
        const Node& n = fNodes[node];
        if (n.array || n.children.empty()) return false;
        bool composite = false;
        for (size_t c : n.children)
            composite = composite || !fNodes[c].value;
        *out += composite ? "<rdf:li><rdf:Description" : "<rdf:li";
        for (size_t c : n.children) {
            const Node& m = fNodes[c];
            if (!m.value) continue;
            *out += ' ';
            *out += fPrefix;
            *out += ':';
            *out += m.name;
            *out += "=\"";
            AppendAttributeValue(*out, *m.value);
            *out += '"';
        }
        if (!composite) {
            *out += "/>";
            return true;
        }
        *out += '>';
        for (size_t c : n.children)
            if (!fNodes[c].value && !Element(c, out)) return false;
        *out += "</rdf:Description></rdf:li>";
        return true;
    }

    const Plan& fPlan;
    const std::string& fPrefix;
    std::vector<Node> fNodes;
    std::unordered_map<std::string_view, size_t> fByPath;
    std::string_view fLastStruct; // the struct of the last member found, and its node
    size_t fLastNode = 0;
};

bool HasDocType(IXMPPacketAccess* xmp, const std::string& ns) {
    std::string prefix;
    return xmp->GetNamespacePrefixUTF8(ns.c_str(), &prefix) &&
           xmp->DoesPropertyExistUTF8(ns.c_str(), "DocType");
}

// The time zone of the present moment, for the history entries of one write.
struct Zone {
    int32 sign = 0, hour = 0, minute = 0;
    static Zone Now() {
        Zone z;
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        long offset = local.tm_gmtoff;
        z.sign = offset > 0 ? 1 : offset < 0 ? -1 : 0;
        offset = offset < 0 ? -offset : offset;
        z.hour = static_cast<int32>(offset / 3600);
        z.minute = static_cast<int32>((offset % 3600) / 60);
        return z;
    }
};

// The entry's calendar time with the time zone of the present moment.
XMPDateTime HistoryTime(const GlobalTime& t, const Zone& zone) {
    XMPDateTime dt;
    t.GetTime(&dt.year, &dt.month, &dt.day, &dt.hour, &dt.minute, &dt.second);
    dt.tzSign = zone.sign;
    dt.tzHour = zone.hour;
    dt.tzMinute = zone.minute;
    return dt;
}

// The value step; fresh when the item was appended by this write and has none of these
// members yet.
void WriteValue(Writer& s, const std::string& item, const BRNField& f, bool fresh) {
    switch (f.GetType()) {
    case kBRNTypeString:
    case kBRNTypeInteger:
    case kBRNTypeChoice:
    case kBRNTypeChoiceString:
    case kBRNTypeDecimal:
    case kBRNTypeDate:
    case kBRNTypeDirectory:
    case kBRNTypeText:
        s.DeleteThenSet(item, "Value", U8(f.GetValue()), fresh);
        break;
    case kBRNTypeBoolean:
        s.DeleteThenSet(item, "Value", Flag(f.GetBoolValue()), fresh);
        break;
    case kBRNTypeMultiChoice:
        if (!fresh) s.Delete(item, "SelectedValues");
        s.WriteList(item, "SelectedValues", f.GetSelectedValues());
        s.DeleteThenSet(item, "Value", U8(f.GetValue()), fresh);
        break;
    case kBRNTypeCalculatedString:
        s.DeleteThenSet(item, "AllowUserValues", Flag(f.GetAllowUserValues()), fresh);
        s.DeleteThenSet(item, "FieldOverridden", Flag(f.GetFieldOverridden()), fresh);
        s.DeleteThenSet(item, "Value", U8(f.GetValue()), fresh);
        break;
    case kBRNTypeDeadline: {
        BRNDeadline d = f.GetDeadline();
        PMString planned = d.PlannedDate, executed = d.ExecutedDate;
        planned.ToLower();
        executed.ToLower();
        if (planned == PMString("now"))
            d.PlannedDate = BRNXMPSchema::Today();
        else if (executed == PMString("now"))
            d.ExecutedDate = BRNXMPSchema::Today();
        s.DeleteThenSet(item, "PlannedDate", U8(d.PlannedDate), fresh);
        s.DeleteThenSet(item, "ExecutedDate", U8(d.ExecutedDate), fresh);
        s.DeleteThenSet(item, "ExecutedBy", U8(d.ExecutedBy), fresh);
        s.DeleteThenSet(item, "Value", U8(f.GetValue()), fresh);
        break;
    }
    default:
        // A type outside the table: its value text goes back as it was read.
        s.DeleteThenSet(item, "Value", U8(f.GetValue()), fresh);
        break;
    }
}

// The type name a field is stored under: the table's, or the text it was read with.
PMString StoredTypeName(const BRNField& f) {
    if (f.IsKnownType() || f.GetStoredTypeName().IsEmpty()) return BRNField::TypeName(f.GetType());
    return f.GetStoredTypeName();
}

void WriteNewField(Writer& s, const std::string& fieldsArray, int32 index, const BRNField& f,
                   const Zone& zone) {
    const std::string item = s.NewItem(fieldsArray, index);
    s.Set(item, "Name", f.GetName());
    s.Set(item, "ShortName", f.GetShortName());
    s.Set(item, "Description", f.GetDescription());
    s.Set(item, "Required", Flag(f.GetRequired()));
    s.Set(item, "Hidden", Flag(f.GetHidden()));
    s.Set(item, "ReadOnly", Flag(f.GetReadOnly()));
    WriteValue(s, item, f, true);
    const int32 type = f.GetType();
    s.Set(item, "Type", StoredTypeName(f));
    s.Set(item, "HasDefault", Flag(f.GetHasDefault()));
    if (f.GetHasDefault()) s.Set(item, "DefaultValue", f.GetDefaultValue());
    if (type == kBRNTypeText || type == kBRNTypeMultiChoice)
        s.DeleteThenSet(item, "VisibleLines", std::to_string(f.GetVisibleLines()), true);
    // The value step of a CalculatedString wrote it already: set again, it moves to here.
    if (type == kBRNTypeMultiChoice || type == kBRNTypeCalculatedString)
        s.DeleteThenSet(item, "AllowUserValues", Flag(f.GetAllowUserValues()), type == kBRNTypeMultiChoice);
    s.WriteList(item, "Options", f.GetOptions());
    const std::string history = s.Member(item, "History");
    int32 n = 0;
    for (const BRNHistory& h : f.GetHistory()) {
        const std::string entry = s.NewItem(history, n++);
        s.Set(entry, "User", h.GetUser());
        s.Set(entry, "Alias", h.GetAlias());
        s.SetDate(entry, "Time", HistoryTime(h.GetTime(), zone));
        s.Set(entry, "Value", h.GetValue());
    }
    s.WriteList(item, "DefaultValues", f.GetDefaultValues());
}

void UpdateField(Writer& s, const BRNField& f) {
    const std::string packages("Packages");
    if (!s.XMP()->DoesPropertyExistUTF8(s.NS(), packages.c_str())) return;
    const std::string name = U8(f.GetName()), shortName = U8(f.GetShortName());
    for (int32 i = 1, np = s.Count(packages); i <= np; ++i) {
        std::string package = packages;
        AppendIndex(package, i);
        const std::string fields = s.Member(package, "Fields");
        for (int32 j = 1, nf = s.Count(fields); j <= nf; ++j) {
            std::string item = fields;
            AppendIndex(item, j);
            // Compared as the UTF-16 texts they become, so that invalid UTF-8 compares as read.
            if (Text(s.Get(item, "Name")) != f.GetName() ||
                Text(s.Get(item, "ShortName")) != f.GetShortName())
                continue;
            if (Text(s.Get(item, "Type")) != StoredTypeName(f)) continue;
            WriteValue(s, item, f, false);
        }
    }
}

PMString FileName(const IDFile& f) {
    PMString s(f.Path().filename().string());
    s.SetTranslatable(kFalse);
    return s;
}

// Into a plan of the "Assignments" property.
void WriteAssignments(Writer& s, const BRNXMPDocumentInfo& doc) {
    const std::string assignments("Assignments");
    int32 n = 0;
    for (const BRNAssignmentRecord& a : doc.assignments) {
        if (a.stories.empty() && a.file.IsEmpty()) continue;
        const std::string item = s.NewItem(assignments, n++);
        s.Set(item, "Name", a.name);
        s.Set(item, "User", a.user);
        s.Set(item, "FileName", FileName(a.file));
        s.Set(item, "FilePath", a.file.GetPathString());
        s.Set(item, "FilePathURI", FileUtils::FileToURL(a.file));
        const std::string stories = s.Member(item, "Stories");
        int32 k = 0;
        for (const auto& story : a.stories) {
            const std::string st = s.NewItem(stories, k++);
            s.Set(st, "Name", story.name);
            s.Set(st, "FileName", FileName(story.file));
            s.Set(st, "FilePath", story.file.GetPathString());
            s.Set(st, "FilePathURI", FileUtils::FileToURL(story.file));
        }
    }
}

// The reader runs over either of two sources with the same steps: the namespace's tree read
// at once, or property calls with composed paths for a packet the tree cannot give.
class TreeSource {
public:
    using Node = int32;
    explicit TreeSource(const XMPTree& tree) : fTree(tree) {}
    Node Member(Node structNode, const char* name) const { return fTree.Field(structNode, name); }
    std::string_view Get(Node structNode, const char* name) const {
        return fTree.Value(Member(structNode, name));
    }
    // fn(item) for each item of the array, in order.
    template <class Fn> void ForEachItem(Node array, Fn fn) const {
        if (fTree.Count(array) == 0) return;
        for (Node item = fTree.FirstChild(array); item != XMPTree::kNone; item = fTree.Next(item))
            fn(item);
    }
    bool Date(Node structNode, const char* name, XMPDateTime* value) const {
        const Node n = Member(structNode, name);
        // The toolkit converts simple values only.
        if (n == XMPTree::kNone || fTree.At(n).kind != XMPTree::kSimple) return false;
        return XMPTree::ParseDate(fTree.Value(n), value);
    }

private:
    const XMPTree& fTree;
};

class PathSource {
public:
    using Node = std::string;
    PathSource(IXMPPacketAccess* xmp, std::string ns, std::string prefix)
        : fXMP(xmp), fNS(std::move(ns)), fPrefix(std::move(prefix)) {}
    Node Member(const Node& structPath, const char* name) const {
        return structPath + '/' + fPrefix + ':' + name;
    }
    std::string_view Get(const Node& structPath, const char* name) const {
        fValue.clear();
        fXMP->GetPropertyUTF8(fNS.c_str(), Member(structPath, name).c_str(), &fValue);
        return fValue;
    }
    template <class Fn> void ForEachItem(const Node& array, Fn fn) const {
        for (int32 i = 1, n = fXMP->CountArrayItemsUTF8(fNS.c_str(), array.c_str()); i <= n; ++i) {
            std::string item = array;
            AppendIndex(item, i);
            fn(item);
        }
    }
    bool Date(const Node& structPath, const char* name, XMPDateTime* value) const {
        return fXMP->GetProperty_DateUTF8(fNS.c_str(), Member(structPath, name).c_str(), value);
    }

private:
    IXMPPacketAccess* fXMP;
    std::string fNS;
    std::string fPrefix;
    mutable std::string fValue; // the last value read, valid until the next Get
};

template <class Source>
PMStringList ReadList(const Source& s, const typename Source::Node& item, const char* name) {
    PMStringList values;
    s.ForEachItem(s.Member(item, name),
                  [&](const typename Source::Node& entry) { values.push_back(Text(s.Get(entry, "Value"))); });
    return values;
}

template <class Source>
BRNField ReadField(const Source& s, const typename Source::Node& item,
                   const std::vector<BRNDeadlineColor>& colors) {
    BRNField f;
    f.SetName(Text(s.Get(item, "Name")));
    f.SetShortName(Text(s.Get(item, "ShortName")));
    f.SetDescription(Text(s.Get(item, "Description")));
    const bool required = IsTrue(s.Get(item, "Required"));
    PMString typeName = Text(s.Get(item, "Type"));
    PMString value = Text(s.Get(item, "Value"));
    const bool hasDefault = IsTrue(s.Get(item, "HasDefault"));
    PMString defaultValue = Text(s.Get(item, "DefaultValue"));
    const bool hidden = IsTrue(s.Get(item, "Hidden"));
    const bool readOnly = IsTrue(s.Get(item, "ReadOnly"));
    // A name outside the table stays outside it, so nothing type-specific is read.
    int32 type = BRNField::TypeFromName(typeName);
    if (type == kBRNTypeString && typeName != BRNField::TypeName(kBRNTypeString)) type = kBRNTypeCount;
    f.SetType(type);
    switch (type) {
    case kBRNTypeString:
    case kBRNTypeInteger:
    case kBRNTypeChoice:
    case kBRNTypeChoiceString:
    case kBRNTypeDecimal:
    case kBRNTypeDate:
    case kBRNTypeDirectory:
        f.SetValue(value);
        break;
    case kBRNTypeBoolean:
        f.SetBoolValue(value.IsEqualNoCase(PMString("True")));
        break;
    case kBRNTypeText:
        f.SetVisibleLines(Number(s.Get(item, "VisibleLines")));
        f.SetValue(value);
        break;
    case kBRNTypeMultiChoice:
        f.SetVisibleLines(Number(s.Get(item, "VisibleLines")));
        f.SetAllowUserValues(IsTrue(s.Get(item, "AllowUserValues")));
        break;
    case kBRNTypeCalculatedString:
        f.SetAllowUserValues(IsTrue(s.Get(item, "AllowUserValues")));
        f.SetFieldOverridden(IsTrue(s.Get(item, "FieldOverridden")));
        f.SetValue(value);
        break;
    case kBRNTypeDeadline: {
        PMString planned = Text(s.Get(item, "PlannedDate"));
        PMString executed = Text(s.Get(item, "ExecutedDate"));
        BRNDeadline d(planned, executed, Text(s.Get(item, "ExecutedBy")));
        d.Colors = colors;
        f.SetDeadline(d);
        break;
    }
    default:
        // Kept as read, so that a write of the package gives both back.
        f.SetStoredTypeName(typeName);
        f.SetValue(value);
        break;
    }
    f.SetRequired(required);
    f.SetHidden(hidden);
    f.SetReadOnly(readOnly);
    f.SetHasDefault(hasDefault);
    if (f.GetHasDefault()) f.SetDefaultValue(defaultValue);
    f.SetOptions(ReadList(s, item, "Options"));
    f.SetDefaultValues(ReadList(s, item, "DefaultValues"));
    f.SetSelectedValues(ReadList(s, item, "SelectedValues"), PMString(", "));
    s.ForEachItem(s.Member(item, "History"), [&](const typename Source::Node& entry) {
        XMPDateTime dt;
        GlobalTime time;
        if (s.Date(entry, "Time", &dt)) {
            // A date of reduced precision ("2023-05", "2023", as other writers may store it)
            // stands for its first instant; a month or day of 0 would roll back into the one
            // before.
            if (dt.month < 1) dt.month = 1;
            if (dt.day < 1) dt.day = 1;
            time.SetTime(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
        }
        PMString user = Text(s.Get(entry, "User"));
        PMString alias = Text(s.Get(entry, "Alias"));
        f.GetHistory().emplace_back(std::move(user), std::move(alias), time, Text(s.Get(entry, "Value")));
    });
    return f;
}

template <class Source> BRNPackageList ReadPackages(const Source& s, const typename Source::Node& packages) {
    BRNPackageList result;
    s.ForEachItem(packages, [&](const typename Source::Node& item) {
        PMString name = Text(s.Get(item, "Name"));
        BRNPackage p(name, PMString(), 0);
        p.SetPassword(Text(s.Get(item, "Password")));
        p.SetLocked(kTrue);
        // A version no package can have reads as 0: the package stays in the document, and
        // any copy in the library counts as newer.
        uint32 version = 0;
        if (!BRNPackage::ParseVersion(s.Get(item, "Version"), &version)) version = 0;
        p.SetVersion(version);
        p.SetTimestampValue(Number(s.Get(item, "Timestamp")));
        p.SetEnabled(IsTrue(s.Get(item, "Enabled")));
        // Deadline fields get their package's colour table from the defaults files.
        std::vector<BRNDeadlineColor> colors;
        bool colorsRead = false;
        s.ForEachItem(s.Member(item, "Fields"), [&](const typename Source::Node& fieldItem) {
            if (!colorsRead && BRNField::TypeFromName(Text(s.Get(fieldItem, "Type"))) == kBRNTypeDeadline) {
                colors = BRNUtils::GetDeadlineColors(name);
                colorsRead = true;
            }
            p.Fields().push_back(ReadField(s, fieldItem, colors));
        });
        result.push_back(std::move(p));
    });
    return result;
}

// The packages last read, by the packet's content stamp: a document's packages are read
// several times between two changes (on open, by the change itself, by the checks before the
// save and on close), each read the same. A batch closes its documents only once their group
// is committed, so the store holds more reads than a group has documents; what it holds in all
// is bounded by the items of its lists.
class KeptReads {
public:
    static bool Find(uint64 stamp, BRNPackageList* packages, bool* legacy) {
        if (stamp == 0) return false;
        std::lock_guard<std::mutex> lock(Mutex());
        for (const Entry& e : Entries())
            if (e.stamp == stamp) {
                *packages = e.packages;
                *legacy = e.legacy;
                return true;
            }
        return false;
    }
    static void Keep(uint64 stamp, const BRNPackageList& packages, bool legacy) {
        if (stamp == 0) return;
        const size_t items = Items(packages);
        if (items > kMaxItemsOfOne) return;
        std::lock_guard<std::mutex> lock(Mutex());
        auto& entries = Entries();
        static size_t next = 0, held = 0;
        // The oldest reads make room, the one in the slot taken first.
        for (size_t k = 0; k < entries.size() && (k == 0 || held + items > kMaxItems); ++k)
            Drop(entries[(next + k) % entries.size()], &held);
        entries[next] = Entry{stamp, legacy, items, packages};
        held += items;
        next = (next + 1) % entries.size();
    }

private:
    struct Entry {
        uint64 stamp = 0;
        bool legacy = false;
        size_t items = 0;
        BRNPackageList packages;
    };
    // Lists of a document's usual size are kept; for a very large one the copy kept would cost
    // a good part of a read, and such a document is seldom read twice unchanged.
    static constexpr size_t kMaxItemsOfOne = 4096;
    static constexpr size_t kMaxItems = 4 * kMaxItemsOfOne;
    static size_t Items(const BRNPackageList& packages) {
        size_t items = 0;
        for (const BRNPackage& p : packages)
            for (const BRNField& f : p.GetFields())
                items += 1 + f.GetHistory().size() + f.GetOptions().size();
        return items;
    }
    static void Drop(Entry& e, size_t* held) {
        *held -= e.items;
        e = Entry{};
    }
    static std::array<Entry, 96>& Entries() {
        static std::array<Entry, 96> entries;
        return entries;
    }
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
};

// Deadline fields take their package's colour table as the defaults files give it now.
void RefreshDeadlineColors(BRNPackageList& packages) {
    for (BRNPackage& p : packages) {
        std::vector<BRNDeadlineColor> colors;
        bool colorsRead = false;
        for (BRNField& f : p.Fields()) {
            if (f.GetType() != kBRNTypeDeadline) continue;
            if (!colorsRead) {
                colors = BRNUtils::GetDeadlineColors(p.GetName());
                colorsRead = true;
            }
            f.GetDeadline().Colors = colors;
        }
    }
}

BRNPackageList ReadUnkept(IXMPPacketAccess* xmp, bool* legacy);

// Writes the top-level property root through write(): as its whole text where the packet
// takes it so; else, where the namespace as read holds it, as a plan applied against it (only
// what differs changes); else afresh, call by call.
template <class Fn> void WriteProperty(Writer& s, const char* root, const XMPTree* tree, Fn write) {
    Plan plan;
    s.Record(&plan);
    write();
    s.Record(nullptr);
    const bool stored = tree && tree->Field(XMPTree::Root(), root) != XMPTree::kNone;
    const bool empty = std::none_of(plan.Steps().begin(), plan.Steps().end(), [](const Plan::Step& st) { return st.live; });
    if (empty) {
        s.XMP()->DeletePropertyUTF8(s.NS(), root);
        return;
    }
    // Nothing to change is no change (a date the toolkit formats counts as one).
    if (stored && PlanDiff(plan, *tree, s.Prefix()).Same(root)) return;
    std::string text;
    if (PlanText(plan, s.Prefix()).Write(root, &text) && s.XMP()->SetPropertyText(s.NS(), root, text)) return;
    if (stored) {
        Apply(s, plan, root, tree);
        return;
    }
    s.XMP()->DeletePropertyUTF8(s.NS(), root);
    write();
}

} // namespace

const WideString& BRNXMPSchema::CurrentNamespace() {
    static const WideString ns("https://ns.corvane.com/xmp/indesign/brindle/2.0/");
    return ns;
}

const WideString& BRNXMPSchema::LegacyNamespace() {
    static const WideString ns("http://www.corvane.dk/xmp/indesign/brindle/1.0/");
    return ns;
}

const WideString& BRNXMPSchema::SuggestedPrefix() {
    static const WideString prefix("dunmoreBRN");
    return prefix;
}

void BRNXMPSchema::HoldPackagesAsText() {
    static const std::string current = CurrentNamespace().GetUTF8String();
    HoldXMPPropertyAsText(current.c_str(), "Packages");
}

PMString BRNXMPSchema::Today() {
    return BRNPackageUtils::FormatToday();
}

void BRNXMPSchema::Write(IXMPPacketAccess* xmp, const BRNXMPWriteRequest& request,
                         const BRNXMPDocumentInfo* document) {
    CV_TRACE("BRNXMPSchema::Write");
    if (!xmp) {
        CV_LOG_FAILED();
        CV_RETURN_FAILED();
    }
    static const std::string current = CurrentNamespace().GetUTF8String();
    static const std::string legacy = LegacyNamespace().GetUTF8String();
    const bool legacyPresent = HasDocType(xmp, legacy);
    const bool currentPresent = HasDocType(xmp, current);
    if ((legacyPresent && !currentPresent) || (request.purgeLegacy && legacyPresent)) {
        xmp->DeletePropertyUTF8(legacy.c_str(), "Packages");
        xmp->DeletePropertyUTF8(legacy.c_str(), "DocType");
    }
    WideString registered;
    xmp->RegisterNamespace(CurrentNamespace(), SuggestedPrefix(), &registered);
    Writer s(xmp, current, registered.GetUTF8String());
    // The namespace as it stands: the packages and assignments are written as a whole but
    // changed only where they differ from it.
    XMPTree before;
    const XMPTree* tree = xmp->ReadNamespaceTree(current.c_str(), &before) ? &before : nullptr;
    if (request.deletePackages) {
        xmp->DeletePropertyUTF8(current.c_str(), "Packages");
    } else if (request.singleField) {
        UpdateField(s, request.field);
    } else {
        const std::string packages("Packages");
        const Zone zone = Zone::Now();
        WriteProperty(s, packages.c_str(), tree, [&] {
            int32 np = 0;
            for (const BRNPackage& p : request.packages) {
                const std::string item = s.NewItem(packages, np++);
                s.Set(item, "Name", p.GetName());
                s.Set(item, "Password", p.GetPassword());
                s.Set(item, "Version", std::to_string(p.GetVersion()));
                s.Set(item, "Timestamp", std::to_string(p.GetTimestamp()));
                s.Set(item, "PackageType", "0");
                s.Set(item, "Enabled", Flag(p.GetEnabled()));
                const std::string fields = s.Member(item, "Fields");
                int32 nf = 0;
                for (const BRNField& f : p.GetFields())
                    WriteNewField(s, fields, nf++, f, zone);
            }
        });
    }
    // The tree read before still describes the assignments: nothing above changed them.
    if (document) WriteProperty(s, "Assignments", tree, [&] { WriteAssignments(s, *document); });
    const char* docType = !document              ? "Adobe InCopy"
                          : document->isTemplate ? "Adobe InDesign Template"
                                                 : "Adobe InDesign";
    const int32 stored = tree ? tree->Field(XMPTree::Root(), "DocType") : XMPTree::kNone;
    if (stored == XMPTree::kNone || tree->At(stored).kind != XMPTree::kSimple || tree->At(stored).foreign ||
        tree->Value(stored) != docType)
        xmp->SetPropertyUTF8(current.c_str(), "DocType", docType);
    CV_RETURN_VOID();
}

BRNPackageList BRNXMPSchema::Read(IXMPPacketAccess* xmp, bool* legacy) {
    CV_TRACE("BRNXMPSchema::Read");
    if (legacy) *legacy = false;
    BRNPackageList result;
    if (!xmp) {
        CV_LOG_FAILED();
        CV_RETURN_FAILED(result);
    }
    const uint64 stamp = xmp->ContentStamp();
    bool wasLegacy = false;
    if (KeptReads::Find(stamp, &result, &wasLegacy)) {
        // The colour tables come from the defaults files, which may have changed since.
        RefreshDeadlineColors(result);
        if (legacy) *legacy = wasLegacy;
        CV_RETURN(result);
    }
    result = ReadUnkept(xmp, &wasLegacy);
    KeptReads::Keep(stamp, result, wasLegacy);
    if (legacy) *legacy = wasLegacy;
    CV_RETURN(result);
}

namespace {

BRNPackageList ReadUnkept(IXMPPacketAccess* xmp, bool* legacy) {
    BRNPackageList result;
    static const std::string current = BRNXMPSchema::CurrentNamespace().GetUTF8String();
    static const std::string old = BRNXMPSchema::LegacyNamespace().GetUTF8String();
    const bool legacyPresent = HasDocType(xmp, old);
    const bool currentPresent = HasDocType(xmp, current);
    if (!currentPresent && !legacyPresent) return result;
    const std::string& ns = currentPresent ? current : old;
    if (!xmp->DoesPropertyExistUTF8(ns.c_str(), "Packages")) return result;
    XMPTree tree;
    if (xmp->ReadNamespaceTree(ns.c_str(), &tree)) {
        TreeSource source(tree);
        result = ReadPackages(source, source.Member(XMPTree::Root(), "Packages"));
    } else {
        std::string prefix;
        xmp->GetNamespacePrefixUTF8(ns.c_str(), &prefix);
        result = ReadPackages(PathSource(xmp, ns, prefix), std::string("Packages"));
    }
    *legacy = legacyPresent && !currentPresent;
    return result;
}

} // namespace
