/*
 * Pins down how CLockedList behaves at its edges and under several threads. The single-threaded
 * tests change a list and compare its whole content through Items, often adding at both ends
 * afterwards to show that head and tail survived a removal. The threaded tests give every element
 * a known number, so a lost, doubled or reordered element shows up in the counts or in the
 * sequence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <thread>
#include <vector>

#include "platform/core/cstring.h"
#include "common/locked_list.h"

namespace {

// The count and each GetAt are separate steps, so the result is a consistent picture only while no
// other thread changes the list.
std::vector<int> Items(CLockedList<int>& l) {
  std::vector<int> v;
  for (uint32_t i = 0; i < l.m_count; ++i) {
    int x = 0;
    l.GetAt(i, &x);
    v.push_back(x);
  }
  return v;
}

TEST(LockedList, EdgeCases) {
  CLockedList<int> l;
  int target = 42;
  EXPECT_EQ(l.GetAt(0, &target), 0);
  EXPECT_EQ(target, 42);  // untouched on an empty list
  l.AddTail(1);
  l.AddTail(2);
  l.AddTail(3);
  EXPECT_EQ(l.GetAt(5, &target), 1);
  EXPECT_EQ(target, 3);  // past the end gives the last
  // Unlike GetAt, which falls back to the last element, the changing calls refuse an index equal
  // to the count and return 0.
  EXPECT_EQ(l.SetAt(3, 9), 0);
  EXPECT_EQ(l.RemoveAt(3), 0);
  EXPECT_EQ(l.InsertAt(3, 9), 0);  // index == count cannot append
  EXPECT_EQ(Items(l), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(l.InsertAt(0, 0), 1);
  // The new element goes in front of the one now at that index: {0, 1, 2, 3} becomes {0, 1, 7, 2,
  // 3}.
  EXPECT_EQ(l.InsertAt(2, 7), 1);
  EXPECT_EQ(Items(l), (std::vector<int>{0, 1, 7, 2, 3}));
  l.AddHead(-1);
  EXPECT_EQ(l.RemoveAt(5), 1);  // the tail
  EXPECT_EQ(l.RemoveAt(0), 1);  // the head
  EXPECT_EQ(Items(l), (std::vector<int>{0, 1, 7, 2}));
  // The second call runs on an already empty list and must do no harm.
  l.RemoveAll();
  l.RemoveAll();
  EXPECT_EQ(l.m_count, 0u);
  l.AddTail(5);
  EXPECT_EQ(l.RemoveAt(0), 1);
  EXPECT_EQ(l.m_count, 0u);
  l.AddTail(6);  // head and tail were reset: the list is usable again
  EXPECT_EQ(Items(l), (std::vector<int>{6}));
}

TEST(LockedList, StringsAreSharedCopies) {
  CLockedList<CString> l;
  CString a("text");
  // The returned string is held outside the list and has to stay readable after the list drops its
  // element.
  CString stored = l.AddTail(a);
  EXPECT_STREQ(stored, "text");
  l.RemoveAll();
  EXPECT_STREQ(stored, "text");
}

// Several producers and one consumer taking the head in two locked steps, as the queues do.
TEST(LockedList, ConcurrentProducersOneConsumer) {
  constexpr int kProducers = 4, kEach = 5000;
  CLockedList<std::pair<int, int>> q;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) q.AddTail({p, i});
    });
  std::vector<int> next(kProducers, 0);
  int taken = 0;
  while (taken < kProducers * kEach) {
    // Only this thread removes, so once the count is seen above zero the head cannot vanish before
    // the two calls below.
    if (q.m_count == 0) {
      std::this_thread::yield();
      continue;
    }
    std::pair<int, int> e;
    // Reading and removing in two steps is sound here because producers only append: index 0 is
    // the same element in both calls.
    ASSERT_EQ(q.GetAt(0, &e), 1);
    ASSERT_EQ(q.RemoveAt(0), 1);
    // Elements of different producers may interleave freely, but the numbers of any one producer
    // must arrive as 0, 1, 2 and so on.
    ASSERT_EQ(e.second, next[size_t(e.first)]) << "per-producer order";
    ++next[size_t(e.first)];
    ++taken;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(q.m_count, 0u);
}

TEST(LockedList, TakingTheHeadAndRemovingByTest) {
  CLockedList<int> l;
  int target = 42;
  EXPECT_EQ(l.RemoveHead(&target), 0);
  EXPECT_EQ(target, 42);
  for (int i = 1; i <= 6; ++i) l.AddTail(i);
  EXPECT_EQ(l.RemoveHead(&target), 1);
  EXPECT_EQ(target, 1);
  EXPECT_EQ(l.RemoveIf([](int v) { return v % 2 == 0 || v == 5; }), 4u);  // 2, 4, 6 (the tail) and 5
  EXPECT_EQ(Items(l), (std::vector<int>{3}));
  l.AddTail(7);
  l.AddHead(0);
  EXPECT_EQ(Items(l), (std::vector<int>{0, 3, 7}));  // head and tail were kept right
  EXPECT_EQ(l.RemoveIf([](int) { return true; }), 3u);
  EXPECT_EQ(l.RemoveHead(&target), 0);
  l.AddTail(8);
  EXPECT_EQ(Items(l), (std::vector<int>{8}));
}

// Two takers of the head and one remover by test, all at once: every element leaves exactly once.
TEST(LockedList, EveryElementIsTakenOnceByOneOfSeveralTakers) {
  constexpr int kCount = 20000;
  CLockedList<int> q;
  std::vector<std::atomic<int>> seen(kCount);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < kCount; ++i) q.AddTail(i);
    // Set after the last append. The loops below test done before the count, so a zero count seen
    // after done is final; in the other order a late append could be missed.
    done = true;
  });
  // The count may drop to zero between the loop test and RemoveHead, so a value is counted only
  // when the call succeeds.
  auto taker = [&] {
    int v;
    while (!done || q.m_count > 0)
      if (q.RemoveHead(&v)) seen[size_t(v)]++;
  };
  std::thread a(taker), b(taker);
  std::thread remover([&] {
    while (!done || q.m_count > 0)
      q.RemoveIf([&](int v) {
        // Multiples of three may go to the remover or to a taker; all other values are left to the
        // takers.
        if (v % 3 != 0) return false;
        seen[size_t(v)]++;
        return true;
      });
  });
  producer.join();
  a.join();
  b.join();
  remover.join();
  // A 0 here would be a lost element, a 2 one handed out twice.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[size_t(i)].load(), 1) << i;
}

TEST(LockedList, ForEachWalksFromAnIndexToTheTail) {
  CLockedList<int> l;
  for (int i = 0; i < 5; ++i) l.AddTail(i);
  // A start at or past the count visits nothing; it is not pulled back to the tail as in GetAt.
  struct Case {
    uint32_t first;
    std::vector<int> seen;
  } cases[] = {{0, {0, 1, 2, 3, 4}}, {3, {3, 4}}, {4, {4}}, {5, {}}, {99, {}}};
  for (const Case& c : cases) {
    std::vector<int> seen;
    l.ForEach(c.first, [&](const int& x) { seen.push_back(x); });
    EXPECT_EQ(seen, c.seen) << c.first;
  }
  CLockedList<int> empty;
  empty.ForEach(0, [](const int&) { FAIL(); });
}

TEST(LockedList, UpdateEachChangesEveryElementInPlaceInOrder) {
  CLockedList<int> l;
  for (int i = 0; i < 5; ++i) l.AddTail(i);
  int k = 0;
  // The counter makes the visiting order visible: the third element becomes 2 * 10 + 2 = 22 only
  // if it is visited third.
  l.UpdateEach([&](int& x) { x = x * 10 + k++; });
  EXPECT_EQ(Items(l), (std::vector<int>{0, 11, 22, 33, 44}));
  EXPECT_EQ(l.m_count, 5u);
  CLockedList<int> empty;
  empty.UpdateEach([](int&) { FAIL(); });
}

TEST(LockedList, RemoveIfAsksOnceEachInOrderAndRelinks) {
  struct Case {
    std::vector<int> removed;  // the values taken out of 0..5
  } cases[] = {{{}}, {{0}}, {{5}}, {{0, 5}}, {{2, 3}}, {{0, 1, 2, 3, 4, 5}}, {{1, 3, 5}}};
  for (const Case& c : cases) {
    CLockedList<int> l;
    for (int i = 0; i < 6; ++i) l.AddTail(i);
    std::vector<int> asked;
    const uint32_t n = l.RemoveIf([&](const int& x) {
      asked.push_back(x);
      return std::find(c.removed.begin(), c.removed.end(), x) != c.removed.end();
    });
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(n, c.removed.size());
    std::vector<int> left;
    for (int i = 0; i < 6; ++i)
      if (std::find(c.removed.begin(), c.removed.end(), i) == c.removed.end()) left.push_back(i);
    EXPECT_EQ(Items(l), left);
    // Head and tail are right: both ends still take new elements in their places.
    l.AddHead(-1);
    l.AddTail(9);
    left.insert(left.begin(), -1);
    left.push_back(9);
    EXPECT_EQ(Items(l), left);
    std::vector<int> backwards;
    // The test compares before it decrements, so the unsigned index ends the loop at 0 without a
    // wrapped value being used.
    for (uint32_t i = l.m_count; i-- > 0;) {
      int x = 0;
      l.GetAt(i, &x);
      backwards.push_back(x);
    }
    EXPECT_EQ(backwards, std::vector<int>(left.rbegin(), left.rend()));
  }
}

// A walk is one locked step: an appending thread never shows it half an element or a torn order.
TEST(LockedList, WalksAndRemovalsWhileAnotherThreadAppends) {
  CLockedList<int> l;
  constexpr int kAdded = 20000;
  std::thread writer([&] {
    for (int i = 0; i < kAdded; ++i) l.AddTail(i);
  });
  int removedOdd = 0;
  for (int round = 0; round < 200; ++round) {
    int last = -1;
    bool ordered = true;
    l.ForEach(0, [&](const int& x) {
      // Values are appended in rising order and removals keep the order of the rest, so each must
      // exceed the one before.
      ordered = ordered && x > last;
      last = x;
    });
    EXPECT_TRUE(ordered);
    removedOdd += int(l.RemoveIf([](const int& x) { return x % 2 == 1; }));
  }
  writer.join();
  // Collects the odd values appended after the last round. Over all sweeps 10000 odd values must
  // have gone, leaving the 10000 even ones.
  removedOdd += int(l.RemoveIf([](const int& x) { return x % 2 == 1; }));
  EXPECT_EQ(removedOdd, kAdded / 2);
  EXPECT_EQ(l.m_count, uint32_t(kAdded / 2));
}

}  // namespace
