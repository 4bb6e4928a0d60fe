// The list containers' out-of-line parts and the sort of the key index.
#include "util/arrays.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "util/cp437.h"

namespace {

constexpr const char* kStrArray = "StrArray";
constexpr const char* kIntArray = "IntArray";
constexpr const char* kPtrArray = "PtrArray";

}  // namespace

namespace detail {

// A list's own bookkeeping is broken (or a caller asked for a negative
// index): state the run depends on can no longer be trusted. So the program
// ends at once, like a failed assertion, instead of stopping in order: an
// orderly stop (and exit's destructors) would walk the same lists, commit
// or remove files on their word, and could fail here a second time. The
// buffer is replaced only by the commit, so it stays as it was; the locks go
// with the process. The text is plain ASCII on standard error, beside the
// console's converted output, formatted on the stack.
void ArrayInternalError(const char* class_name, int steps, int index, int count) {
  char text[160];
  std::snprintf(text, sizeof text, "Internal error in %s::FindNode()%d/%d/%d\n", class_name, steps, index, count);
  std::fputs(text, stderr);
  std::abort();
}

// Past 32767 elements the 16-bit count would wrap, and every loop over the
// list would then see it as empty or worse: a once-list, for one, would be
// written back without a single sender, and every sender would be answered
// again. So the list goes no further, and the run ends the way it ends when
// the heap is exhausted: the program's allocation failure handler reports
// "Zu wenig Speicher" and stops. Without a handler this is what operator
// new does.
void ArrayFull() {
  if (std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

}  // namespace detail

const char* StrArray::GetAt(int index) {
  auto* node = list_.FindNode(index, kStrArray);
  return node ? node->element.c_str() : nullptr;
}

int StrArray::Add(std::string_view text) { return list_.Append(std::string(text)); }

int StrArray::Add(const char* first, const char* last) {
  return list_.Append(std::string(first, static_cast<size_t>(last - first + 1)));
}

int StrArray::SetAt(int index, std::string_view text) {
  if (auto* node = list_.FindNode(index, kStrArray)) {
    node->element.assign(text);
    return 1;
  }
  if (index < GetSize()) return 0;
  while (GetSize() < index) list_.Append(std::string());
  list_.Append(std::string(text));
  return 1;
}

void StrArray::RemoveAt(int index) { list_.Unlink(index, kStrArray); }

int StrArray::Find(std::string_view text) const {
  int index = 0;
  for (auto* node = list_.Head(); node != nullptr; node = node->next, ++index) {
    if (EqualsIgnoringAsciiCase(node->element, text)) return index;
  }
  return -1;
}

int StrArray::Append(int index, std::string_view text) {
  auto* node = list_.FindNode(index, kStrArray);
  if (node == nullptr) return 0;
  node->element.append(text);
  return 1;
}

int IntArray::GetAt(int index) {
  auto* node = list_.FindNode(index, kIntArray);
  return node ? node->element : 0;
}

void IntArray::Add(int value) { list_.Append(static_cast<int16_t>(value)); }

int IntArray::SetAt(int index, int value) {
  if (auto* node = list_.FindNode(index, kIntArray)) {
    node->element = static_cast<int16_t>(value);
    return 1;
  }
  if (index < GetSize()) return 0;
  while (GetSize() < index) list_.Append(0);
  list_.Append(static_cast<int16_t>(value));
  return 1;
}

int IntArray::Contains(int value) const {
  for (auto* node = list_.Head(); node != nullptr; node = node->next) {
    if (node->element == static_cast<int16_t>(value)) return 1;
  }
  return 0;
}

void IntArray::RemoveAt(int index) { list_.Unlink(index, kIntArray); }

int PtrArray::Add(void* pointer) { return list_.Append(pointer); }

void PtrArray::RemoveAt(int index) { list_.Unlink(index, kPtrArray); }

// Recursive quicksort with the middle element as pivot; the key names are
// unique, so the result does not depend on the method.
void SortPairs(TextNumberPair* pairs, int first, int last) {
  if (first >= last) return;
  std::swap(pairs[first], pairs[(first + last) / 2]);
  int boundary = first;
  for (int i = first + 1; i <= last; ++i) {
    if (CompareIgnoringAsciiCase(pairs[i].text, pairs[first].text) < 0) {
      std::swap(pairs[++boundary], pairs[i]);
    }
  }
  std::swap(pairs[first], pairs[boundary]);
  SortPairs(pairs, first, boundary - 1);
  SortPairs(pairs, boundary + 1, last);
}
