// The list containers: cursor rules, filling, removal, the case rule of
// Find, the sort of the key index and the internal-error abort.
#include "util/arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Contents(StrArray& array) {
  std::vector<std::string> out;
  for (int i = 0; i < array.GetSize(); ++i) out.push_back(array.GetAt(i) ? array.GetAt(i) : "<null>");
  return out;
}

std::vector<int> Contents(IntArray& array) {
  std::vector<int> out;
  for (int i = 0; i < array.GetSize(); ++i) out.push_back(array.GetAt(i));
  return out;
}

using Strings = std::vector<std::string>;

TEST(StrArray, FreshArrayIsEmpty) {
  StrArray array;
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.GetAt(0), nullptr);
  EXPECT_EQ(array.GetAt(5), nullptr);
  EXPECT_EQ(array.Find("x"), -1);
  IntArray numbers;
  EXPECT_EQ(numbers.GetAt(0), 0);
  PtrArray pointers;
  EXPECT_EQ(pointers.GetAt(0), nullptr);
}

TEST(StrArray, AddReturnsIndexAndCopiesText) {
  StrArray array;
  std::string text = "eins";
  EXPECT_EQ(array.Add(text), 0);
  text[0] = 'E';  // the array holds its own copy
  EXPECT_EQ(array.Add("zwei"), 1);
  EXPECT_EQ(Contents(array), (Strings{"eins", "zwei"}));
}

TEST(StrArray, AddRangeIsInclusive) {
  const char text[] = "abcdef";
  StrArray array;
  EXPECT_EQ(array.Add(text + 1, text + 3), 0);
  EXPECT_EQ(array.Add(text + 4, text + 4), 1);  // one character
  EXPECT_EQ(Contents(array), (Strings{"bcd", "e"}));
}

TEST(StrArray, LookupsInAnyOrderFindTheRightElement) {
  // Exercises every cursor rule: the same index, the next one, index 0,
  // a jump back and a jump forward, and the index past the end.
  StrArray array;
  for (int i = 0; i < 20; ++i) array.Add(std::to_string(i));
  const int order[] = {0, 1, 2, 2, 3, 0, 7, 8, 19, 5, 5, 6, 0, 0, 1, 18, 19};
  for (int index : order) {
    ASSERT_NE(array.GetAt(index), nullptr) << index;
    EXPECT_EQ(std::string(array.GetAt(index)), std::to_string(index));
  }
  EXPECT_EQ(array.GetAt(20), nullptr);
  EXPECT_EQ(array.GetAt(100), nullptr);
  // A miss past the end leaves the cursor usable for the next step.
  EXPECT_STREQ(array.GetAt(19), "19");
}

TEST(StrArray, SetAtFillsTheGapWithEmptyTexts) {
  StrArray array;
  EXPECT_EQ(array.SetAt(3, "T"), 1);
  EXPECT_EQ(Contents(array), (Strings{"", "", "", "T"}));
  EXPECT_EQ(array.SetAt(4, "U"), 1);  // directly behind the end
  EXPECT_EQ(Contents(array), (Strings{"", "", "", "T", "U"}));
}

TEST(StrArray, SetAtOnExistingIndexReplaces) {
  StrArray array;
  array.Add("a");
  array.Add("b");
  array.Add("c");
  EXPECT_EQ(array.SetAt(1, "neu"), 1);
  EXPECT_EQ(array.SetAt(0, "erst"), 1);
  EXPECT_EQ(array.GetSize(), 3);
  EXPECT_EQ(Contents(array), (Strings{"erst", "neu", "c"}));
}

TEST(StrArray, RemoveAtHeadMiddleAndTail) {
  StrArray array;
  for (const char* text : {"a", "b", "c", "d"}) array.Add(text);
  array.RemoveAt(0);
  EXPECT_EQ(Contents(array), (Strings{"b", "c", "d"}));
  array.RemoveAt(1);
  EXPECT_EQ(Contents(array), (Strings{"b", "d"}));
  array.RemoveAt(1);  // the tail: its predecessor becomes the tail
  EXPECT_EQ(Contents(array), (Strings{"b"}));
  array.Add("e");  // so an append links behind it
  EXPECT_EQ(Contents(array), (Strings{"b", "e"}));
  array.RemoveAt(5);  // no such element: nothing happens
  EXPECT_EQ(Contents(array), (Strings{"b", "e"}));
}

TEST(StrArray, RemovingTheOnlyElementLeavesAFreshArray) {
  StrArray array;
  array.Add("x");
  array.RemoveAt(0);
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.GetAt(0), nullptr);
  EXPECT_EQ(array.Add("y"), 0);
  EXPECT_EQ(array.Add("z"), 1);
  EXPECT_EQ(Contents(array), (Strings{"y", "z"}));
}

TEST(StrArray, RemoveAtAfterCursorMovedKeepsLookupsRight) {
  StrArray array;
  for (int i = 0; i < 6; ++i) array.Add(std::to_string(i));
  EXPECT_STREQ(array.GetAt(4), "4");  // cursor at 4
  array.RemoveAt(2);
  EXPECT_EQ(Contents(array), (Strings{"0", "1", "3", "4", "5"}));
  EXPECT_STREQ(array.GetAt(4), "5");
}

TEST(StrArray, FindIgnoresOnlyTheCaseOfAsciiLetters) {
  StrArray array;
  array.Add("emp");
  array.Add("\x84rger");  // "ärger" in code page 437
  array.Add("EMP");
  EXPECT_EQ(array.Find("Emp"), 0);  // the first equal one
  EXPECT_EQ(array.Find("\x84RGER"), 1);
  EXPECT_EQ(array.Find("\x8E" "rger"), -1);  // Ä does not find ä
  EXPECT_EQ(array.Find("em"), -1);
  EXPECT_EQ(array.Find("empf"), -1);
}

TEST(StrArray, AppendExtendsAnElement) {
  StrArray array;
  array.Add("ab");
  EXPECT_EQ(array.Append(0, "cd"), 1);
  EXPECT_STREQ(array.GetAt(0), "abcd");
  EXPECT_EQ(array.Append(1, "x"), 0);
  EXPECT_EQ(array.GetSize(), 1);
}

TEST(StrArray, RemoveAllAndReuse) {
  StrArray array;
  for (int i = 0; i < 5; ++i) array.Add("x");
  array.RemoveAll();
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.GetAt(0), nullptr);
  EXPECT_EQ(array.Add("neu"), 0);
  EXPECT_STREQ(array.GetAt(0), "neu");
}

// Emptied nodes are taken again: refilled arrays, shorter or longer than
// before, hold exactly their new elements, also after a move.
TEST(StrArray, RefilledArraysHoldOnlyTheNewElements) {
  StrArray texts;
  IntArray numbers;
  for (int round = 0; round < 4; ++round) {
    const int count = (round * 5) % 7 + 1;  // 1, 6, 4, 2
    texts.RemoveAll();
    numbers.RemoveAll();
    Strings expected_texts;
    std::vector<int> expected_numbers;
    for (int i = 0; i < count; ++i) {
      expected_texts.push_back(std::to_string(round) + "-" + std::to_string(i));
      expected_numbers.push_back(round * 100 + i);
      texts.Add(expected_texts.back());
      numbers.SetAt(i, expected_numbers.back());
    }
    EXPECT_EQ(Contents(texts), expected_texts) << round;
    EXPECT_EQ(Contents(numbers), expected_numbers) << round;
    // A second walk from 0 sees the same.
    EXPECT_EQ(Contents(numbers), expected_numbers) << round;
  }
  StrArray moved = std::move(texts);
  moved.RemoveAll();
  moved.Add("a");
  EXPECT_EQ(Contents(moved), (Strings{"a"}));
  texts = std::move(moved);
  texts.Add("b");
  EXPECT_EQ(Contents(texts), (Strings{"a", "b"}));
}

TEST(IntArray, SetAtFillsTheGapWithZero) {
  IntArray array;
  array.Add(5);
  EXPECT_EQ(array.SetAt(2, 7), 1);
  EXPECT_EQ(Contents(array), (std::vector<int>{5, 0, 7}));
  EXPECT_EQ(array.SetAt(0, -3), 1);
  EXPECT_EQ(Contents(array), (std::vector<int>{-3, 0, 7}));
}

TEST(IntArray, HoldsSixteenBitValues) {
  IntArray array;
  array.Add(32767);
  array.Add(-32768);
  EXPECT_EQ(array.GetAt(0), 32767);
  EXPECT_EQ(array.GetAt(1), -32768);
}

TEST(IntArray, ContainsAndRemoveAt) {
  IntArray array;
  for (int v : {4, 8, 15}) array.Add(v);
  EXPECT_EQ(array.Contains(8), 1);
  EXPECT_EQ(array.Contains(16), 0);
  array.RemoveAt(2);
  array.Add(23);
  EXPECT_EQ(Contents(array), (std::vector<int>{4, 8, 23}));
  array.RemoveAt(0);
  EXPECT_EQ(Contents(array), (std::vector<int>{8, 23}));
  EXPECT_EQ(array.Contains(4), 0);
}

TEST(PtrArray, StoresReferencesWithoutOwningThem) {
  int records[3] = {1, 2, 3};
  PtrArray array;
  EXPECT_EQ(array.Add(&records[0]), 0);
  EXPECT_EQ(array.Add(&records[1]), 1);
  EXPECT_EQ(array.Add(&records[2]), 2);
  array.RemoveAt(1);
  EXPECT_EQ(array.GetAt(0), &records[0]);
  EXPECT_EQ(array.GetAt(1), &records[2]);
  array.RemoveAll();  // must not free the records on the stack
  EXPECT_EQ(array.GetSize(), 0);
}

// A list holds at most 32767 elements (its count is 16-bit). One more is
// an exhausted heap: the program's allocation failure handler is called
// (here one that counts its calls and then fails as operator new does), and
// the list keeps what it has.
class FullListTest : public testing::Test {
 protected:
  static constexpr int kFull = 32767;
  void SetUp() override {
    calls_ = 0;
    previous_ = std::set_new_handler(Handler);
  }
  void TearDown() override { std::set_new_handler(previous_); }
  static void Handler() {
    ++calls_;
    throw std::bad_alloc();
  }
  static inline int calls_ = 0;
  std::new_handler previous_ = nullptr;
};

TEST_F(FullListTest, NoListGrowsPastItsSixteenBitCount) {
  StrArray texts;
  for (int i = 0; i < kFull; ++i) texts.Add("x");
  EXPECT_THROW(texts.Add("one too many"), std::bad_alloc);
  EXPECT_THROW(texts.SetAt(kFull + 5, "far out"), std::bad_alloc);
  EXPECT_EQ(texts.GetSize(), kFull);
  EXPECT_EQ(texts.SetAt(kFull - 1, "last"), 1);
  EXPECT_STREQ(texts.GetAt(kFull - 1), "last");
  EXPECT_EQ(texts.Find("last"), kFull - 1);
  texts.RemoveAt(0);
  EXPECT_EQ(texts.Add("room again"), kFull - 1);

  IntArray numbers;
  for (int i = 0; i < kFull; ++i) numbers.Add(i);
  EXPECT_THROW(numbers.Add(1), std::bad_alloc);
  EXPECT_THROW(numbers.SetAt(kFull, 1), std::bad_alloc);
  EXPECT_EQ(numbers.GetSize(), kFull);
  EXPECT_EQ(numbers.GetAt(kFull - 1), kFull - 1);

  PtrArray pointers;
  for (int i = 0; i < kFull; ++i) pointers.Add(nullptr);
  EXPECT_THROW(pointers.Add(&calls_), std::bad_alloc);
  EXPECT_EQ(pointers.GetSize(), kFull);

  EXPECT_EQ(calls_, 5);
}

TEST(SortPairs, SortsByTextIgnoringAsciiCase) {
  std::vector<std::string> names = {"EMP", "abs", "Betreff", "MID", "x-foo", "ROT", "an", "BEZ",
                                    "kop", "Z", "a", "lEN"};
  std::vector<TextNumberPair> pairs;
  for (size_t i = 0; i < names.size(); ++i) pairs.push_back({names[i].c_str(), static_cast<int16_t>(i)});
  SortPairs(pairs.data(), 0, static_cast<int>(pairs.size()) - 1);
  std::vector<std::string> sorted;
  for (const auto& pair : pairs) {
    sorted.push_back(pair.text);
    EXPECT_EQ(names[pair.number], pair.text);  // numbers travel with their texts
  }
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "abs", "an", "Betreff", "BEZ", "EMP", "kop",
                                              "lEN", "MID", "ROT", "x-foo", "Z"}));
}

TEST(SortPairs, SortsOnlyTheGivenRange) {
  TextNumberPair pairs[] = {{"z", 0}, {"c", 1}, {"b", 2}, {"a", 3}, {"0", 4}};
  SortPairs(pairs, 1, 3);
  EXPECT_STREQ(pairs[0].text, "z");
  EXPECT_STREQ(pairs[1].text, "a");
  EXPECT_STREQ(pairs[2].text, "b");
  EXPECT_STREQ(pairs[3].text, "c");
  EXPECT_STREQ(pairs[4].text, "0");
}

TEST(ArraysDeathTest, NegativeIndexIsAnInternalError) {
  // Ends like a failed assertion: the line on standard error, then abort.
  StrArray strings;
  strings.Add("a");
  strings.Add("b");
  EXPECT_EXIT(strings.GetAt(-1), testing::KilledBySignal(SIGABRT),
              "^Internal error in StrArray::FindNode\\(\\)2/-1/2\n$");
  IntArray numbers;
  numbers.Add(1);
  EXPECT_EXIT(numbers.GetAt(-1), testing::KilledBySignal(SIGABRT),
              "^Internal error in IntArray::FindNode\\(\\)1/-1/1\n$");
  PtrArray pointers;
  pointers.Add(nullptr);
  pointers.Add(nullptr);
  pointers.Add(nullptr);
  EXPECT_EXIT(pointers.GetAt(-1), testing::KilledBySignal(SIGABRT),
              "^Internal error in PtrArray::FindNode\\(\\)3/-1/3\n$");
}

}  // namespace
