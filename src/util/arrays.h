// The program's three list containers: texts, 16-bit numbers and
// references to records owned elsewhere.
//
// They are indexed from 0 but built as singly linked lists with a one-entry
// cursor, so that the usual loop over indices 0, 1, 2, ... costs one step per
// element and rereading the same index costs nothing. A lookup that walks off
// the chain (only a negative index can) is an internal error that ends the
// program. A list holds at most 32767 elements; one more ends the run as a
// failed allocation does. Emptied nodes are kept for the next elements, so
// that a list refilled for every message allocates only when it outgrows
// its past.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace detail {

// A list asked to grow past its 32767 elements: the same end as a heap that
// is exhausted (the program's allocation failure handler).
[[noreturn]] void ArrayFull();

// The chain and cursor shared by the three arrays. `Name` is the class name
// used in the internal-error line.
template <typename Element>
class LinkedArray {
 public:
  struct Node {
    Node* next = nullptr;
    Element element{};
  };

  LinkedArray() = default;
  LinkedArray(const LinkedArray&) = delete;
  LinkedArray& operator=(const LinkedArray&) = delete;
  LinkedArray(LinkedArray&& other) noexcept { Swap(other); }
  LinkedArray& operator=(LinkedArray&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      Swap(other);
    }
    return *this;
  }
  ~LinkedArray() {
    RemoveAll();
    FreeChain(spare_);
  }

  void RemoveAll() {
    if (head_ != nullptr) {
      tail_->next = spare_;
      spare_ = head_;
    }
    head_ = tail_ = cursor_ = nullptr;
    count_ = 0;
    cursor_index_ = 0;
  }

  int GetSize() const { return count_; }

  Node* FindNode(int index, const char* class_name) {
    if (index == cursor_index_) return cursor_;
    if (index >= count_) return nullptr;
    if (index == 0) {
      // The cursor moves here too: a walk 0, 1, 2, ... then steps on.
      cursor_ = head_;
      cursor_index_ = 0;
      return head_;
    }
    if (index == cursor_index_ + 1 && cursor_ != nullptr) {
      cursor_ = cursor_->next;
      ++cursor_index_;
      return cursor_;
    }
    int steps = 0;
    Node* node = head_;
    while (node != nullptr && steps != index) {
      node = node->next;
      ++steps;
    }
    if (node == nullptr || steps != index) InternalError(class_name, steps, index);
    cursor_ = node;
    cursor_index_ = static_cast<int16_t>(index);
    return node;
  }

  int Append(Element element) {
    if (count_ == kMaxCount) ArrayFull();
    Node* node = spare_;
    if (node != nullptr) {
      spare_ = node->next;
      node->next = nullptr;
    } else {
      node = new Node;
    }
    node->element = std::move(element);
    if (head_ == nullptr) {
      head_ = node;
    } else {
      tail_->next = node;
    }
    tail_ = node;
    cursor_ = node;
    cursor_index_ = count_;
    return count_++;
  }

  void Unlink(int index, const char* class_name) {
    Node* node = FindNode(index, class_name);
    if (node == nullptr) return;
    Node* predecessor = nullptr;
    if (index == 0) {
      head_ = node->next;
    } else {
      predecessor = FindNode(index - 1, class_name);
      predecessor->next = node->next;
    }
    if (node == tail_) tail_ = predecessor;
    delete node;
    --count_;
    cursor_ = head_;
    cursor_index_ = 0;
  }

  Node* Head() const { return head_; }

  // The count is 16-bit, so this is as long as a list can grow.
  static constexpr int16_t kMaxCount = INT16_MAX;

 private:
  [[noreturn]] void InternalError(const char* class_name, int steps, int index) const;

  static void FreeChain(Node* node) {
    while (node != nullptr) {
      Node* next = node->next;
      delete node;
      node = next;
    }
  }

  void Swap(LinkedArray& other) noexcept {
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
    std::swap(count_, other.count_);
    std::swap(cursor_, other.cursor_);
    std::swap(cursor_index_, other.cursor_index_);
    std::swap(spare_, other.spare_);
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int16_t count_ = 0;
  Node* cursor_ = nullptr;
  int16_t cursor_index_ = 0;
  Node* spare_ = nullptr;  // emptied nodes, for reuse
};

[[noreturn]] void ArrayInternalError(const char* class_name, int steps, int index, int count);

template <typename Element>
void LinkedArray<Element>::InternalError(const char* class_name, int steps, int index) const {
  ArrayInternalError(class_name, steps, index, count_);
}

}  // namespace detail

// A list of texts; the array owns a private copy of every text.
class StrArray {
 public:
  const char* GetAt(int index);
  int Add(std::string_view text);
  // Appends the characters from first through last inclusive.
  int Add(const char* first, const char* last);
  // Replaces the text at index, or appends "" up to index and then the text.
  // Returns 0 (and changes nothing) only when index < count has no node.
  int SetAt(int index, std::string_view text);
  void RemoveAt(int index);
  // Index of the first element equal to text ignoring the case of A-Z, or -1.
  int Find(std::string_view text) const;
  // Appends text to the element at index; 0 when there is no such element.
  int Append(int index, std::string_view text);
  void RemoveAll() { list_.RemoveAll(); }
  int GetSize() const { return list_.GetSize(); }

 private:
  detail::LinkedArray<std::string> list_;
};

// A list of signed 16-bit numbers.
class IntArray {
 public:
  int GetAt(int index);
  void Add(int value);
  int SetAt(int index, int value);
  int Contains(int value) const;
  void RemoveAt(int index);
  void RemoveAll() { list_.RemoveAll(); }
  int GetSize() const { return list_.GetSize(); }

 private:
  detail::LinkedArray<int16_t> list_;
};

// A list of references; the array never frees what its elements point to.
class PtrArray {
 public:
  // Inline: the evaluation walks leaves and steps with it for every
  // message and pattern.
  void* GetAt(int index) {
    auto* node = list_.FindNode(index, "PtrArray");
    return node ? node->element : nullptr;
  }
  int Add(void* pointer);
  void RemoveAt(int index);
  void RemoveAll() { list_.RemoveAll(); }
  int GetSize() const { return list_.GetSize(); }

 private:
  detail::LinkedArray<void*> list_;
};

// A (text, number) pair of the sorted key index.
struct TextNumberPair {
  const char* text;
  int16_t number;
};

// Sorts pairs[first..last] ascending by text, ignoring the case of A-Z.
void SortPairs(TextNumberPair* pairs, int first, int last);
