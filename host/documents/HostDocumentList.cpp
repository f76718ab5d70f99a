#include "documents/HostDocumentList.h"

#include "documents/IDocument.h"
#include "io/FileUtils.h"
#include "objectmodel/InterfacePtr.h"
#include "session/ISession.h"
#include "subjects/ISubject.h"

#include <algorithm>
#include <sys/stat.h>

HostDocumentList::~HostDocumentList() {
    while (!fEntries.empty()) {
        auto db = std::move(fEntries.back().db);
        fEntries.pop_back();
        db.reset();
    }
}

IDocument* HostDocumentList::GetNthDoc(int32 index) const {
    if (index < 0 || index >= GetDocCount()) return nullptr;
    return fEntries[static_cast<size_t>(index)].doc;
}

IDocument* HostDocumentList::FindDoc(const IDFile& file) const {
    for (const auto& e : fEntries) {
        IDFile f;
        if (e.doc->GetDocFile(&f) && f == file) return e.doc;
    }
    return nullptr;
}

IDocument* HostDocumentList::FindDocByIdentity(dev_t dev, ino_t ino) {
    constexpr std::chrono::seconds kTrusted{1};
    const uint64 count = FileUtils::ReplacementCount();
    const auto now = std::chrono::steady_clock::now();
    auto look = [&](Entry& e, const std::string& path) {
        struct stat st {};
        e.exists = ::stat(path.c_str(), &st) == 0;
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        e.seenPath = path;
        e.seenAt = count;
        e.seenWhen = now;
    };
    for (Entry& e : fEntries) {
        IDFile f;
        if (!e.doc->GetDocFile(&f) || f.IsEmpty()) continue;
        const std::string& path = f.Path().native();
        bool fresh = false;
        if (e.seenPath != path || e.seenAt != count || now - e.seenWhen > kTrusted) {
            look(e, path);
            fresh = true;
        }
        if (!e.exists || e.dev != dev || e.ino != ino) continue;
        // The inode may have gone to another file since (its file replaced, then removed).
        if (!fresh) look(e, path);
        if (e.exists && e.dev == dev && e.ino == ino) return e.doc;
    }
    return nullptr;
}

bool16 HostDocumentList::IsOpen(const IDocument* doc) const {
    return doc && std::any_of(fEntries.begin(), fEntries.end(), [&](const Entry& e) { return e.doc == doc; })
               ? kTrue
               : kFalse;
}

namespace {
// Tells the session's observers (the metadata panel among them) what happened to the front.
void TellSession(ClassID change) {
    ISession* session = GetExecutionContextSession();
    InterfacePtr<ISubject> subject(session, IID_ISUBJECT);
    if (subject) subject->Change(change, IID_IDOCUMENTLIST, nullptr);
}
} // namespace

void HostDocumentList::Add(IDocument* doc, std::unique_ptr<HostDataBase> db) {
    Entry e;
    e.doc = doc;
    e.db = std::move(db);
    fEntries.push_back(std::move(e));
    fFront = doc;
    TellSession(kFrontDocChangedMessage);
}

void HostDocumentList::Remove(const IDocument* doc) {
    auto it = std::find_if(fEntries.begin(), fEntries.end(), [&](const Entry& e) { return e.doc == doc; });
    if (it == fEntries.end()) return;
    // Out of the list first: releasing the objects may look at the list.
    auto db = std::move(it->db);
    auto lock = std::move(it->lock);
    fEntries.erase(it);
    const bool wasFront = fFront == doc;
    if (wasFront) fFront = fEntries.empty() ? nullptr : fEntries.back().doc;
    db.reset();
    // Released once the document is gone: nothing of it is written after this.
    lock.reset();
    if (wasFront) TellSession(kFrontDocClosedMessage);
}

void HostDocumentList::SetLock(const IDocument* doc, std::unique_ptr<FileLock> lock) {
    auto it = std::find_if(fEntries.begin(), fEntries.end(), [&](const Entry& e) { return e.doc == doc; });
    if (it != fEntries.end()) it->lock = std::move(lock);
}

void HostDocumentList::SetFront(IDocument* doc) {
    if (!IsOpen(doc) || fFront == doc) return;
    fFront = doc;
    TellSession(kFrontDocChangedMessage);
}

HostDocumentList* HostDocumentList::Get() {
    ISession* session = GetExecutionContextSession();
    if (!session) return nullptr;
    InterfacePtr<IDocumentList> list(session, IID_IDOCUMENTLIST);
    return dynamic_cast<HostDocumentList*>(list.get());
}
