#include "session/SmallBlocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <thread>
#include <vector>

namespace SB = Host::SmallBlocks;

namespace {

// Each test starts and ends with nothing kept on its thread.
class SmallBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { SB::ReleaseKept(); }
    void TearDown() override { SB::ReleaseKept(); }
};

TEST_F(SmallBlocksTest, ABlockHoldsWhatWasAskedAndComesBackForItsSize) {
    struct Case {
        size_t size;
        size_t sameBlockFor; // a later size the released block serves
        size_t otherBlockFor; // a later size it does not
    };
    const std::vector<Case> cases = {
        {0, 16, 17}, {1, 16, 17}, {40, 33, 49}, {48, 33, 49}, {500, 497, 100}, {512, 497, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        void* p = SB::Allocate(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(malloc_usable_size(p), c.size);
        std::memset(p, 0xAB, c.size);
        for (const bool sized : {false, true}) {
            SCOPED_TRACE(sized ? "released with its size" : "released without");
            if (sized)
                SB::Release(p, c.size);
            else
                SB::Release(p);
            EXPECT_GT(SB::KeptBytes(), 0u);
            void* other = SB::Allocate(c.otherBlockFor);
            EXPECT_NE(other, p);
            void* same = SB::Allocate(c.sameBlockFor);
            EXPECT_EQ(same, p);
            EXPECT_GE(malloc_usable_size(same), c.sameBlockFor);
            SB::Release(other);
            SB::ReleaseKept();
            EXPECT_EQ(SB::KeptBytes(), 0u);
            p = same;
        }
        SB::Release(p, c.size);
        SB::ReleaseKept();
    }
}

TEST_F(SmallBlocksTest, LargeBlocksAndNullAreNotKept) {
    void* big = SB::Allocate(2 * SB::kLargest);
    ASSERT_NE(big, nullptr);
    SB::Release(big);
    big = SB::Allocate(SB::kLargest + 1);
    SB::Release(big, SB::kLargest + 1);
    SB::Release(nullptr);
    EXPECT_EQ(SB::KeptBytes(), 0u);
    // A block of the C library's own joins the blocks of its size.
    void* own = std::malloc(64);
    SB::Release(own);
    EXPECT_GE(SB::KeptBytes(), 64u);
    EXPECT_EQ(SB::Allocate(64), own);
    std::free(own);
}

TEST_F(SmallBlocksTest, WhatIsKeptStaysWithinItsBound) {
    // Blocks of twice the bound, released: what a thread keeps stops at its bound.
    auto keep = [](size_t bound) {
        std::vector<void*> blocks;
        for (size_t i = 0; i < 2 * bound / SB::kLargest; ++i)
            blocks.push_back(SB::Allocate(SB::kLargest));
        for (void* b : blocks)
            SB::Release(b);
        const size_t kept = SB::KeptBytes();
        SB::ReleaseKept();
        return kept;
    };
    struct Case {
        const char* what;
        bool more;
        size_t bound;
    };
    const std::vector<Case> cases = {
        {"a thread as it starts", false, SB::kKeptBytes},
        {"a thread that works on documents", true, SB::kMaxKeptBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t kept = 0;
        std::thread t([&] {
            if (c.more) SB::KeepMore();
            kept = keep(c.bound);
        });
        t.join();
        EXPECT_LE(kept, c.bound);
        EXPECT_GE(kept, c.bound - SB::kLargest - 16);
    }
}

TEST_F(SmallBlocksTest, EachThreadKeepsItsOwnAndHandsThemBackAtItsEnd) {
    void* mine = SB::Allocate(32);
    SB::Release(mine);
    size_t keptThere = 0, keptAtStart = 1;
    void* fromThere = nullptr;
    std::thread t([&] {
        keptAtStart = SB::KeptBytes();
        fromThere = SB::Allocate(32);
        // A block this thread released is its own to reuse, not the other thread's.
        SB::Release(fromThere);
        keptThere = SB::KeptBytes();
    });
    t.join();
    EXPECT_EQ(keptAtStart, 0u);
    EXPECT_GT(keptThere, 0u);
    EXPECT_NE(fromThere, mine);
    EXPECT_EQ(SB::Allocate(32), mine);
    std::free(mine);

    // Threads that each keep a few megabytes and end: what they kept is freed, not lost.
    const size_t inUse = mallinfo2().uordblks;
    for (int i = 0; i < 20; ++i) {
        std::thread worker([] {
            SB::KeepMore();
            std::vector<void*> blocks;
            for (size_t n = 0; n < (2u << 20) / 256; ++n)
                blocks.push_back(SB::Allocate(256));
            for (void* b : blocks)
                SB::Release(b);
        });
        worker.join();
    }
    EXPECT_LT(mallinfo2().uordblks, inUse + (2u << 20));
}

} // namespace
