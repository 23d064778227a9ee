// The organize page on the recording back end over an in-memory database: creating lists and
// groups, the order of their blocks, trashing and restoring, and the group picker.
#include "../editor/editor_support.hpp"

#include <veskapp/editor/editor.hpp>
#include <veskapp/organize/organize.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskapp::organize {
namespace {

using model::Kind;
using vesk_core::tree::RNode;

// Turns a built page into plain strings and finds a block's button by position, so the tests can
// compare the order of blocks without knowing how a block is nested.
class OrganizePage : public editor::testing::ScreenFixture {
 protected:
  // The titles the blocks' name fields show, in order, with the trash button of each block.
  std::vector<std::string> block_texts(RNode root) {
    std::vector<std::string> found;
    for (RNode node : subtree(root)) {
      const std::string kind = kind_of(node);
      // Only fields without an element id count as block titles. The fields for new names carry
      // ids (list_name, group_name) and would otherwise appear among the blocks.
      if (kind == "vesk.text_field" && !tree_->node_data(node)->element_id) {
        found.push_back(probe(node).text);
      } else if (kind == "vesk.button" &&
                 (probe(node).text == "Restore" || probe(node).text == "Move to Trash")) {
        found.push_back(probe(node).text);
      }
    }
    return found;
  }
  // Walks the subtree in order: once a field showing the title has been passed, the first node
  // with the wanted text is the answer. It does not stop at the end of the block, so if that block
  // lacks the button, a later block's button is returned.
  RNode button_after(RNode root, std::string_view title, std::string_view text) {
    bool seen = false;
    for (RNode node : subtree(root)) {
      if (kind_of(node) == "vesk.text_field" && probe(node).text == title) seen = true;
      if (seen && probe(node).text == text) return node;
    }
    // A non-fatal failure: the test goes on, so a node still has to be returned.
    ADD_FAILURE() << "no " << text << " after " << title;
    return root;
  }
};

TEST_F(OrganizePage, ReturnInTheNameFieldCreatesATrimmedListAndEmptiesTheField) {
  const RNode root = build(page(scene()));
  EXPECT_TRUE(shows(root,
                    "Group related lists together. Items from a removed list are "
                    "available in Inbox."));
  const RNode name = only(root, "list_name");
  type(name, "  Errands  ");
  submit(name);
  std::vector<std::string> lists;
  for (const auto& [id, document] : scene().items.get_untracked()) {
    if (document->kind == Kind::list) lists.push_back(std::string(document->get("title")));
    EXPECT_EQ(document->get("parent"), "");
  }
  EXPECT_EQ(lists, std::vector<std::string>{"Errands"});
  EXPECT_EQ(probe(name).text, "");
  EXPECT_EQ(block_texts(root), (std::vector<std::string>{"Errands", "Move to Trash"}));

  // A blank name creates nothing and stays; the button creates like Return.
  type(name, "   ");
  press(only(root, "new_list"));
  // The count covers lists and groups alike: still 1 after the blank name, then 2 once the group
  // Home exists.
  EXPECT_EQ(scene().items.get_untracked().size(), 1u);
  const RNode group_name = only(root, "group_name");
  type(group_name, "Home");
  press(only(root, "new_group"));
  EXPECT_EQ(probe(group_name).text, "");
  EXPECT_EQ(scene().items.get_untracked().size(), 2u);
}

TEST_F(OrganizePage, TrashedBlocksFollowTheOpenOnesAndRestoringBringsTheirItemsBack) {
  const std::string first = made(Kind::list, "First");
  const std::string second = made(Kind::list, "Second");
  const std::string task = made(Kind::task, "In first", first);
  const RNode root = build(page(scene()));
  const std::vector<std::string> open_order = block_texts(root);
  // Two blocks, each giving a title and a button. The order is recorded rather than spelled out,
  // so restoring can be checked without fixing which list comes first.
  ASSERT_EQ(open_order.size(), 4u);

  press(button_after(root, "First", "Move to Trash"));
  EXPECT_EQ(stored(first, "trash"), "1");
  EXPECT_EQ(block_texts(root),
            (std::vector<std::string>{"Second", "Move to Trash", "First", "Restore"}));
  press(button_after(root, "First", "Restore"));
  EXPECT_EQ(stored(first, "trash"), "0");
  EXPECT_EQ(block_texts(root), open_order);
  scene().view.set(first);
  flush();
  const auto visible = scene().visible();
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]->id, task);
  (void)second;
}

TEST_F(OrganizePage, ListsHaveAGroupPickerAndGroupsHaveNone) {
  // Work is made before Home, yet the picker must offer Home first, so listing by creation order
  // would fail.
  const std::string later = made(Kind::group, "Work");
  const std::string earlier = made(Kind::group, "Home");
  const std::string gone = made(Kind::group, "Old");
  edit(gone, "trash", "1");
  const std::string list = made(Kind::list, "Errands");
  const RNode groups = build(collection(scene(), Kind::group));
  EXPECT_FALSE(has(groups, "parent_picker"));
  // Three colour controls for Work, Home and the trashed Old: a trashed group keeps its block here
  // but is left out of the picker's options.
  EXPECT_EQ(with_id(groups, "item_color").size(), 3u);

  const RNode lists = build(collection(scene(), Kind::list));
  const RNode picker = only(lists, "parent_picker");
  EXPECT_EQ(probe(picker).options, (std::vector<std::string>{"Ungrouped", "Home", "Work"}));
  // Option 0 is Ungrouped, so index 2 is Work and stores its id, while index 0 stores an empty
  // parent.
  pick(picker, 2);
  EXPECT_EQ(stored(list, "parent"), later);
  pick(picker, 0);
  EXPECT_EQ(stored(list, "parent"), "");
  (void)earlier;
}

TEST_F(OrganizePage, AListRenamedToNothingIsUntitledInThePickers) {
  const std::string list = made(Kind::list, "Errands");
  const std::string task = made(Kind::task, "Milk", list);
  const RNode root = build(collection(scene(), Kind::list));
  // Built before the rename and never rebuilt, so its later text shows that an open picker follows
  // the change.
  const RNode item_picker = build(editor::parent(scene(), task, Kind::list));
  EXPECT_EQ(probe(only(item_picker, "parent_picker")).text, "Errands");

  // The field is found while it still reads Errands; once emptied, it could not be found by that
  // text.
  RNode title = root;
  for (RNode node : subtree(root)) {
    if (kind_of(node) == "vesk.text_field" && probe(node).text == "Errands") title = node;
  }
  type(title, "");
  EXPECT_EQ(stored(list, "title"), "");
  // The placeholder exists only in what the picker shows; the stored title stays empty.
  EXPECT_EQ(probe(only(item_picker, "parent_picker")).text, "Untitled list");
  EXPECT_EQ(probe(only(item_picker, "parent_picker")).options,
            (std::vector<std::string>{"Inbox", "Untitled list"}));

  // A name the planner refuses (over 4,096 bytes) is taken back out of the field, which shows the
  // stored one again.
  const std::string refused(model::kMaxTitleBytes + 1, 'n');
  // Puts the long name into the recorded native field itself, so the check below needs it to be
  // really cleared.
  toolkit_->view_of(vesk_core::tree::to_node_id(title))->edit_native().text = refused;
  type(title, refused);
  EXPECT_EQ(stored(list, "title"), "");
  EXPECT_EQ(recorded(title)->native().text.value_or("<none>").size(), 0u);
  // The stored title was already empty before the attempt, so the status message is what shows
  // that the name was refused.
  EXPECT_NE(scene().status.get_untracked(), "");
}

}  // namespace
}  // namespace veskapp::organize
