/*
 * Pins down how capabilities are numbered, looked up and spelled. A Cap carries two indexes:
 * position, its place in the declaration order that at() walks, and ordinal, a separately fixed
 * number. One test holds chosen ordinals to literals, the next walks the positions to check both
 * indexes and the names as a whole, and the last checks the text form.
 */
#include "vesk_spec/cap.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vesk_spec {
namespace {

TEST(CapTest, StableOrdinals) {
  EXPECT_EQ(Cap(Cap::SearchField).ordinal(), 80);
  EXPECT_EQ(Cap(Cap::DragDrop).ordinal(), 0);
  EXPECT_EQ(Cap(Cap::ListReaderScroll).ordinal(), 103);
  EXPECT_EQ(Cap(Cap::ListEditing).ordinal(), 76);
  EXPECT_EQ(Cap(Cap::LabelSelection).ordinal(), 102);
  EXPECT_EQ(Cap(Cap::HitSlop).ordinal(), 101);
  // ListReaderScroll is not last in declaration order.
  EXPECT_LT(Cap(Cap::ListReaderScroll).position(), Cap::kCount - 1);
  EXPECT_EQ(Cap::at(Cap::kCount - 1), Cap::HitSlop);
}

TEST(CapTest, OrdinalsArePermutationAndNamesAreUnique) {
  std::set<int> ordinals;
  std::set<std::string> names;
  for (std::size_t position = 0; position < Cap::kCount; ++position) {
    const Cap cap = Cap::at(position);
    EXPECT_EQ(cap.position(), position);
    ordinals.insert(cap.ordinal());
    EXPECT_FALSE(cap.name().empty()) << position;
    names.insert(std::string(cap.name()));
  }
  // A set drops repeats, so a size of kCount means that no two positions share an ordinal.
  EXPECT_EQ(ordinals.size(), Cap::kCount);
  EXPECT_EQ(*ordinals.begin(), 0);
  EXPECT_EQ(*ordinals.rbegin(), 103);
  EXPECT_EQ(names.size(), Cap::kCount);
}

TEST(CapTest, TextFormIsTheName) {
  EXPECT_EQ(to_string(Cap::SearchField), "SearchField");
  EXPECT_EQ(to_string(Cap::DragDeferredReceipt), "DragDeferredReceipt");
  EXPECT_EQ(Cap(Cap::ScrollKeyboardDismiss).name(), "ScrollKeyboardDismiss");
  EXPECT_EQ(to_string(Cap::HitSlop), "HitSlop");
  EXPECT_EQ("cap:" + std::string(to_string(Cap::Pager)), "cap:Pager");
}

}  // namespace
}  // namespace vesk_spec
