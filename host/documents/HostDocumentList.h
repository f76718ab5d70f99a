// The session's document list; it owns the databases of the open documents.
#pragma once

#include "documents/HostDataBase.h"
#include "documents/IDocumentList.h"
#include "io/FileLock.h"
#include "objectmodel/CPMUnknown.h"

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class HostDocumentList final : public CPMUnknown<IDocumentList> {
public:
    explicit HostDocumentList(Boss* boss) : CPMUnknown<IDocumentList>(boss) {}
    // The host quits: documents close without signals.
    ~HostDocumentList() override;

    int32 GetDocCount() const override { return static_cast<int32>(fEntries.size()); }
    IDocument* GetNthDoc(int32 index) const override;
    IDocument* FindDoc(const IDFile& file) const override;
    bool16 IsOpen(const IDocument* doc) const override;

    void Add(IDocument* doc, std::unique_ptr<HostDataBase> db);
    // Releases the document's database with everything in it.
    void Remove(const IDocument* doc);
    // The lock on the document's file, held until the document leaves the list.
    void SetLock(const IDocument* doc, std::unique_ptr<FileLock> lock);
    // The open document whose file is the file of this device and inode (another name for it:
    // a link, another spelling), or null. What each document's file is, is looked at when it
    // is first asked about, and again when its name changed, after this process replaced any
    // file by renaming (FileUtils::ReplacementCount), when the last look is more than a second
    // old (another program may have replaced it), and to confirm a match: a batch that holds
    // many documents open does not look at every one of them for every document it opens.
    IDocument* FindDocByIdentity(dev_t dev, ino_t ino);
    IDocument* GetFront() const { return fFront; }
    void SetFront(IDocument* doc);

    // The list of the running session, or null.
    static HostDocumentList* Get();

private:
    struct Entry {
        IDocument* doc = nullptr;
        std::unique_ptr<HostDataBase> db;
        std::unique_ptr<FileLock> lock;
        // The identity of the file last seen under `seenPath` (empty: not looked at yet), as of
        // `seenAt` replacements, at `seenWhen`.
        std::string seenPath;
        uint64 seenAt = 0;
        std::chrono::steady_clock::time_point seenWhen;
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::vector<Entry> fEntries;
    IDocument* fFront = nullptr;
};
