// CLockedList: the one container threads share. A doubly linked list of elements held by value,
// guarded by its own critical section; elements are copied in and out, never handed out by pointer.
#pragma once

#include <new>

#include "platform/core/sync.h"

template <class T>
class CLockedList {
 public:
  CLockedList() = default;
  virtual ~CLockedList() { RemoveAll(); }
  CLockedList(const CLockedList&) = delete;
  CLockedList& operator=(const CLockedList&) = delete;

  T AddTail(const T& element) {
    CSectionLock lock(&cs_);
    Node* n = NewNode(element);
    n->prev = tail_;
    if (tail_) tail_->next = n; else head_ = n;
    tail_ = n;
    m_count = m_count + 1;
    return n->element;
  }

  T AddHead(const T& element) {
    CSectionLock lock(&cs_);
    Node* n = NewNode(element);
    n->next = head_;
    if (head_) head_->prev = n; else tail_ = n;
    head_ = n;
    m_count = m_count + 1;
    return n->element;
  }

  // Inserts before the element at index; index == count is refused.
  int InsertAt(uint32_t index, const T& element) {
    CSectionLock lock(&cs_);
    if (index >= m_count) return 0;
    Node* at = Walk(index);
    Node* n = NewNode(element);
    n->next = at;
    n->prev = at->prev;
    if (at->prev) at->prev->next = n; else head_ = n;
    at->prev = n;
    m_count = m_count + 1;
    return 1;
  }

  // Copies the element at index (an index past the end gives the last one); 0 when empty.
  int GetAt(uint32_t index, T* target) const {
    CSectionLock lock(&cs_);
    if (m_count == 0) return 0;
    *target = Walk(index < m_count ? index : m_count - 1)->element;
    return 1;
  }

  int SetAt(uint32_t index, const T& element) {
    CSectionLock lock(&cs_);
    if (index >= m_count) return 0;
    Walk(index)->element = element;
    return 1;
  }

  int RemoveAt(uint32_t index) {
    CSectionLock lock(&cs_);
    if (index >= m_count) return 0;
    Unlink(Walk(index));
    return 1;
  }

  // Copies the head element and removes it in the same locked step: no other thread can take or
  // remove it in between. 0 when empty.
  int RemoveHead(T* target) {
    CSectionLock lock(&cs_);
    if (!head_) return 0;
    *target = head_->element;
    Unlink(head_);
    return 1;
  }

  // Removes, in one locked step, every element for which take(element) returns true; take runs
  // under the list's lock and gets the element itself, so it can release what the element holds.
  // The count removed.
  template <class Take>
  uint32_t RemoveIf(Take take) {
    CSectionLock lock(&cs_);
    uint32_t removed = 0;
    for (Node* n = head_; n;) {
      Node* next = n->next;
      if (take(n->element)) {
        Unlink(n);
        ++removed;
      }
      n = next;
    }
    return removed;
  }

  void RemoveAll() {
    CSectionLock lock(&cs_);
    Node* n = head_;
    while (n) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    head_ = tail_ = nullptr;
    m_count = 0;
  }

  // A whole-list pass in one locked step, for readers that would otherwise walk from the head once
  // per index. visit runs under the list's lock: it must not touch another list, wait, or call
  // back into this one. Calls visit(element) for each element from index first to the tail, in list order.
  template <class Visit>
  void ForEach(uint32_t first, Visit&& visit) const {
    CSectionLock lock(&cs_);
    if (first >= m_count) return;
    for (const Node* n = Walk(first); n; n = n->next) visit(static_cast<const T&>(n->element));
  }

  // ForEach for writers: visit(element) may change each element in place, from the head to the
  // tail, in one locked step and under the same rules.
  template <class Visit>
  void UpdateEach(Visit&& visit) {
    CSectionLock lock(&cs_);
    for (Node* n = head_; n; n = n->next) visit(n->element);
  }

  // Read without the lock by pollers (the decode thread, the dispatchers).
  std::atomic<uint32_t> m_count{0};

 private:
  struct Node {
    explicit Node(const T& e) : element(e) {}
    Node* next = nullptr;
    Node* prev = nullptr;
    T element;
  };

  static Node* NewNode(const T& element) {
    for (;;) {
      Node* n = new (std::nothrow) Node(element);
      if (n) return n;
    }
  }

  // Under the lock.
  void Unlink(Node* n) {
    if (n->prev) n->prev->next = n->next; else head_ = n->next;
    if (n->next) n->next->prev = n->prev; else tail_ = n->prev;
    delete n;
    m_count = m_count - 1;
  }

  Node* Walk(uint32_t index) const {
    Node* n = head_;
    while (index-- > 0) n = n->next;
    return n;
  }

  mutable CRITICAL_SECTION cs_;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};
