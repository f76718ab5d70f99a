#include "files/BRNLibraryCache.h"

#include "io/FileUtils.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace {

constexpr char kMagic[8] = {'B', 'R', 'N', 'L', 'I', 'B', '1', '\n'};
// A file changed this recently before it was read may change again within the same clock tick.
constexpr int64 kSettledSeconds = 1;

std::atomic<int> gHits{0};

uint64 Checksum(std::string_view bytes) {
    uint64 h = 1469598103934665603ULL; // FNV-1a
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

class Out {
public:
    // A number as its bytes.
    template <class T> void Num(T v) { Raw(&v, sizeof v); }
    void U8(uchar v) { Num(v); }
    void U32(uint32 v) { Num(v); }
    void U64(uint64 v) { Num(v); }
    void I64(int64 v) { Num(v); }
    void F64(double v) { Num(v); }
    void Bytes(std::string_view s) {
        U32(static_cast<uint32>(s.size()));
        fBytes.append(s);
    }
    void Text(const PMString& s) {
        const std::u16string& u = s.Units();
        U32(static_cast<uint32>(u.size()));
        Raw(u.data(), u.size() * sizeof(char16_t));
        U8(s.GetTranslatable() ? 1 : 0);
    }
    void List(const PMStringList& l) {
        U32(static_cast<uint32>(l.size()));
        for (const PMString& s : l)
            Text(s);
    }
    std::string& Result() { return fBytes; }

private:
    void Raw(const void* p, size_t n) { fBytes.append(static_cast<const char*>(p), n); }
    std::string fBytes;
};

class In {
public:
    explicit In(std::string_view bytes) : fP(bytes.data()), fEnd(bytes.data() + bytes.size()) {}
    bool Ok() const { return fOk; }
    bool AtEnd() const { return fP == fEnd; }
    // A number from its bytes; 0 past the end.
    template <class T> T Num() {
        T v{};
        Raw(&v, sizeof v);
        return v;
    }
    uchar U8() { return Num<uchar>(); }
    uint32 U32() { return Num<uint32>(); }
    uint64 U64() { return Num<uint64>(); }
    int64 I64() { return Num<int64>(); }
    double F64() { return Num<double>(); }
    std::string_view Bytes() {
        const uint32 n = U32();
        if (!Has(n)) return {};
        std::string_view s(fP, n);
        fP += n;
        return s;
    }
    PMString Text() {
        const uint32 n = U32();
        PMString s;
        if (!Has(static_cast<uint64>(n) * sizeof(char16_t))) return s;
        s.Units().resize(n);
        Raw(s.Units().data(), n * sizeof(char16_t));
        s.SetTranslatable(U8() != 0 ? kTrue : kFalse);
        return s;
    }
    PMStringList List() {
        PMStringList l;
        const uint32 n = U32();
        if (!Has(n)) return l; // every text takes at least one byte
        l.reserve(n);
        for (uint32 i = 0; i < n && fOk; ++i)
            l.push_back(Text());
        return l;
    }
    uint32 Count() {
        const uint32 n = U32();
        return Has(n) ? n : 0;
    }

private:
    bool Has(uint64 n) {
        if (fOk && static_cast<uint64>(fEnd - fP) >= n) return true;
        fOk = false;
        return false;
    }
    void Raw(void* p, size_t n) {
        if (!Has(n)) return;
        std::memcpy(p, fP, n);
        fP += n;
    }
    const char* fP;
    const char* fEnd;
    bool fOk = true;
};

} // namespace

int BRNLibraryCache::Hits() {
    return gHits.load();
}

std::string BRNLibraryCache::Encode(const BRNPackage& p) {
    Out o;
    o.Text(p.fName);
    o.Text(p.fPassword);
    o.U8(p.fLocked ? 1 : 0);
    o.U8(p.fModified ? 1 : 0);
    o.U32(p.fVersion);
    o.U32(p.fPasswordCheck);
    o.U32(static_cast<uint32>(p.fTimestamp));
    o.U8(p.fEnabled ? 1 : 0);
    o.U32(static_cast<uint32>(p.fFields.size()));
    for (const BRNField& f : p.fFields) {
        o.Text(f.fName);
        o.Text(f.fShortName);
        o.Text(f.fDescription);
        o.Text(f.fValue);
        o.Text(f.fDefaultValue);
        o.U8(f.fRequired ? 1 : 0);
        o.U8(f.fBoolValue ? 1 : 0);
        o.U8(f.fHasDefault ? 1 : 0);
        o.U8(f.fAllowUserValues ? 1 : 0);
        o.U8(f.fHidden ? 1 : 0);
        o.U8(f.fReadOnly ? 1 : 0);
        o.U32(static_cast<uint32>(f.fType));
        o.List(f.fOptions);
        o.List(f.fDefaultValues);
        o.List(f.fSelectedValues);
        o.Text(f.fDeadline.PlannedDate);
        o.Text(f.fDeadline.ExecutedDate);
        o.Text(f.fDeadline.ExecutedBy);
        o.U32(static_cast<uint32>(f.fDeadline.Colors.size()));
        for (const BRNDeadlineColor& c : f.fDeadline.Colors) {
            o.U8(c.wantsPlanned ? 1 : 0);
            o.U8(c.wantsExecuted ? 1 : 0);
            o.U32(static_cast<uint32>(c.hours));
            o.F64(c.red);
            o.F64(c.green);
            o.F64(c.blue);
        }
        o.U32(static_cast<uint32>(f.fVisibleLines));
        o.U32(static_cast<uint32>(f.fHistory.size()));
        for (const BRNHistory& h : f.fHistory) {
            o.Text(h.GetUser());
            o.Text(h.GetAlias());
            o.U64(h.GetTime().GetTime());
            o.Text(h.GetValue());
        }
        o.U8(f.fFieldOverridden ? 1 : 0);
        o.Text(f.fStoredTypeName);
    }
    return std::move(o.Result());
}

bool BRNLibraryCache::Decode(std::string_view bytes, BRNPackage* package) {
    In in(bytes);
    BRNPackage p;
    p.fName = in.Text();
    p.fPassword = in.Text();
    p.fLocked = in.U8() ? kTrue : kFalse;
    p.fModified = in.U8() ? kTrue : kFalse;
    p.fVersion = in.U32();
    p.fPasswordCheck = in.U32();
    p.fTimestamp = static_cast<int32>(in.U32());
    p.fEnabled = in.U8() ? kTrue : kFalse;
    const uint32 fields = in.Count();
    p.fFields.reserve(fields);
    for (uint32 i = 0; i < fields && in.Ok(); ++i) {
        BRNField f;
        f.fName = in.Text();
        f.fShortName = in.Text();
        f.fDescription = in.Text();
        f.fValue = in.Text();
        f.fDefaultValue = in.Text();
        f.fRequired = in.U8() ? kTrue : kFalse;
        f.fBoolValue = in.U8() ? kTrue : kFalse;
        f.fHasDefault = in.U8() ? kTrue : kFalse;
        f.fAllowUserValues = in.U8() ? kTrue : kFalse;
        f.fHidden = in.U8() ? kTrue : kFalse;
        f.fReadOnly = in.U8() ? kTrue : kFalse;
        f.fType = static_cast<int32>(in.U32());
        f.fOptions = in.List();
        f.fDefaultValues = in.List();
        f.fSelectedValues = in.List();
        f.fDeadline.PlannedDate = in.Text();
        f.fDeadline.ExecutedDate = in.Text();
        f.fDeadline.ExecutedBy = in.Text();
        const uint32 colors = in.Count();
        for (uint32 k = 0; k < colors && in.Ok(); ++k) {
            BRNDeadlineColor c;
            c.wantsPlanned = in.U8() ? kTrue : kFalse;
            c.wantsExecuted = in.U8() ? kTrue : kFalse;
            c.hours = static_cast<int32>(in.U32());
            c.red = in.F64();
            c.green = in.F64();
            c.blue = in.F64();
            f.fDeadline.Colors.push_back(c);
        }
        f.fVisibleLines = static_cast<int32>(in.U32());
        const uint32 history = in.Count();
        for (uint32 k = 0; k < history && in.Ok(); ++k) {
            PMString user = in.Text();
            PMString alias = in.Text();
            const GlobalTime time(in.U64());
            PMString value = in.Text();
            f.fHistory.emplace_back(std::move(user), std::move(alias), time, std::move(value));
        }
        f.fFieldOverridden = in.U8() ? kTrue : kFalse;
        f.fStoredTypeName = in.Text();
        p.fFields.push_back(std::move(f));
    }
    if (!in.Ok() || !in.AtEnd()) return false;
    *package = std::move(p);
    return true;
}

bool BRNLibraryCache::StampOf(const IDFile& file, Stamp* stamp) {
    struct stat st {};
    if (::stat(file.Path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp->dev = static_cast<uint64>(st.st_dev);
    stamp->ino = static_cast<uint64>(st.st_ino);
    stamp->size = static_cast<uint64>(st.st_size);
    stamp->mtimeSec = st.st_mtim.tv_sec;
    stamp->mtimeNsec = st.st_mtim.tv_nsec;
    stamp->ctimeSec = st.st_ctim.tv_sec;
    stamp->ctimeNsec = st.st_ctim.tv_nsec;
    return true;
}

BRNLibraryCache::BRNLibraryCache(std::filesystem::path cacheFile) : fFile(std::move(cacheFile)) {
    if (fFile.empty()) return;
    std::string bytes;
    if (!FileUtils::ReadRegularFile(IDFile(fFile), &bytes)) return;
    // magic, entries, checksum of everything before it
    if (bytes.size() < sizeof kMagic + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return;
    const std::string_view body(bytes.data(), bytes.size() - 8);
    uint64 sum = 0;
    std::memcpy(&sum, bytes.data() + bytes.size() - 8, 8);
    if (sum != Checksum(body)) return;
    In in(body.substr(sizeof kMagic));
    std::map<std::string, Entry> entries;
    const uint32 n = in.Count();
    for (uint32 i = 0; i < n && in.Ok(); ++i) {
        const std::string path(in.Bytes());
        Entry e;
        e.stamp.dev = in.U64();
        e.stamp.ino = in.U64();
        e.stamp.size = in.U64();
        e.stamp.mtimeSec = in.I64();
        e.stamp.mtimeNsec = in.I64();
        e.stamp.ctimeSec = in.I64();
        e.stamp.ctimeNsec = in.I64();
        e.package = std::string(in.Bytes());
        entries[path] = std::move(e);
    }
    if (in.Ok() && in.AtEnd()) fEntries = std::move(entries);
}

bool BRNLibraryCache::Find(const IDFile& file, BRNPackage* package) {
    const auto it = fEntries.find(file.Path().string());
    if (it == fEntries.end()) return false;
    Stamp now;
    if (!StampOf(file, &now) || !(now == it->second.stamp) || !Decode(it->second.package, package)) {
        fEntries.erase(it);
        fChanged = true;
        return false;
    }
    it->second.used = true;
    ++gHits;
    return true;
}

BRNLibraryCache::Before BRNLibraryCache::BeforeReading(const IDFile& file) {
    Before before;
    before.readAt = static_cast<int64>(::time(nullptr));
    before.found = StampOf(file, &before.stamp);
    return before;
}

void BRNLibraryCache::Keep(const IDFile& file, const BRNPackage& package, const Before& before) {
    Stamp after;
    const std::string path = file.Path().string();
    // Changed since `before`, or changed in the second before it or the one before that: a
    // change in the same tick of the file system's clock could leave the times unchanged.
    if (!before.found || !StampOf(file, &after) || !(after == before.stamp) ||
        before.stamp.mtimeSec >= before.readAt - kSettledSeconds ||
        before.stamp.ctimeSec >= before.readAt - kSettledSeconds) {
        if (fEntries.erase(path)) fChanged = true;
        return;
    }
    Entry& e = fEntries[path];
    e.stamp = after;
    e.package = Encode(package);
    e.used = true;
    fChanged = true;
}

void BRNLibraryCache::Save() {
    // Entries for files this run did not meet (removed, or of another library folder) go.
    for (auto it = fEntries.begin(); it != fEntries.end();) {
        if (it->second.used) {
            ++it;
        } else {
            it = fEntries.erase(it);
            fChanged = true;
        }
    }
    if (!fChanged || fFile.empty()) return;
    Out o;
    o.U32(static_cast<uint32>(fEntries.size()));
    for (const auto& [path, e] : fEntries) {
        o.Bytes(path);
        o.U64(e.stamp.dev);
        o.U64(e.stamp.ino);
        o.U64(e.stamp.size);
        o.I64(e.stamp.mtimeSec);
        o.I64(e.stamp.mtimeNsec);
        o.I64(e.stamp.ctimeSec);
        o.I64(e.stamp.ctimeNsec);
        o.Bytes(e.package);
    }
    std::string bytes(kMagic, sizeof kMagic);
    bytes += o.Result();
    const uint64 sum = Checksum(bytes);
    bytes.append(reinterpret_cast<const char*>(&sum), sizeof sum);
    std::error_code ec;
    std::filesystem::create_directories(fFile.parent_path(), ec);
    FileUtils::WriteFileAtomically(IDFile(fFile), bytes);
    fChanged = false;
}
