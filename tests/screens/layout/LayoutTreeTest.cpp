// The screens' layout records and tree: property runs into scaled attribute lists, the table edit
// that leaves items out, the node links and look-ups, and a static page built into widgets under a
// plain full-screen window with both configure passes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/forms/Records.h"
#include "gui/controls/TextLabel.h"
#include "gui/layout/PageContainer.h"
#include "gui/window/Window.h"
#include "screens/layout/LayoutTree.h"

namespace {

LAYOUT_PROPERTY Property(UINT32 node, UINT32 code, UINT32 value) {
  LAYOUT_PROPERTY p = {};
  p.NodeId = node;
  p.Code = code;
  std::memcpy(p.Value, &value, sizeof(value));
  return p;
}

struct Attribute {
  UINT32 code;
  std::vector<UINT8> value;
  bool operator==(const Attribute &other) const { return code == other.code && value == other.value; }
};

std::vector<Attribute> Attributes(const LAYOUT_ATTRIBUTE *list) {
  std::vector<Attribute> out;
  for (; list != nullptr; list = list->Next) out.push_back({list->Code, std::vector<UINT8>(list->Value, list->Value + list->Length)});
  return out;
}

std::vector<UINT8> Le32(UINT32 value) {
  return {static_cast<UINT8>(value), static_cast<UINT8>(value >> 8), static_cast<UINT8>(value >> 16),
          static_cast<UINT8>(value >> 24)};
}

class LayoutTreeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    gLayoutScaleX = 1.0f;
    gLayoutScaleY = 1.0f;
  }
};

TEST_F(LayoutTreeTest, PropertyRunsBecomeScaledAttributes) {
  gLayoutScaleX = 800.0f / 1024.0f;
  gLayoutScaleY = 600.0f / 768.0f;
  const LAYOUT_PROPERTY table[] = {
      Property(7, 303, 130),         // width, x: 101
      Property(7, 304, 35),          // height, y: 27
      Property(7, 301, 0xFFFFFF38),  // x -200, signed: -156
      Property(7, 999, 5),           // not an attribute code: skipped, the run goes on
      Property(7, 305, 0xFF102030),  // a colour as it is
      Property(7, 312, 0x01),        // one byte
      Property(7, 0, 0),
      Property(8, 0, 0),             // a run that is empty from its start
      Property(0, 0, 0),
  };
  LAYOUT_NODE root = {};
  root.Id = 7;
  LAYOUT_NODE empty = {};
  empty.Id = 8;
  LAYOUT_NODE none = {};
  none.Id = 9;
  AppendLayoutChild(&root, &empty);
  AppendLayoutChild(&root, &none);
  AppendLayoutAttribute(&empty.Attributes, 303, 4, Le32(1).data());
  AppendLayoutAttribute(&none.Attributes, 304, 4, Le32(2).data());
  ApplyLayoutProperties(&root, table);
  std::vector<Attribute> expected = {{303, Le32(101)}, {304, Le32(27)}, {301, Le32(static_cast<UINT32>(-156))},
                                     {305, Le32(0xFF102030)}, {312, {0x01}}};
  EXPECT_EQ(Attributes(root.Attributes), expected);
  EXPECT_TRUE(Attributes(empty.Attributes).empty());  // The old list went.
  EXPECT_EQ(Attributes(none.Attributes), (std::vector<Attribute>{{304, Le32(2)}}));  // Kept.
  for (LAYOUT_NODE *node : {&root, &empty, &none}) EXPECT_EQ(node->DirtyLevel, LAYOUT_DIRTY_REBIND);
  FreeLayoutAttributes(&root.Attributes);
  FreeLayoutAttributes(&none.Attributes);
}

LAYOUT_ITEM Item(UINT32 local, UINT32 parent = 0, UINT32 type = LAYOUT_WIDGET_TEXT_LABEL, UINT32 id = 0) {
  LAYOUT_ITEM item = {};
  item.LocalId = local;
  item.ParentLocalId = parent;
  item.WidgetType = type;
  item.Id = id != 0 ? id : local + 1000;
  return item;
}

std::vector<UINT32> LocalIds(const std::vector<LAYOUT_ITEM> &table) {
  std::vector<UINT32> out;
  for (const LAYOUT_ITEM &item : table) out.push_back(item.LocalId);
  return out;
}

struct RemoveCase {
  const char *name;
  std::vector<UINT32> table;
  std::vector<UINT32> remove;
  std::vector<UINT32> after;
  UINTN count;
};

TEST_F(LayoutTreeTest, RemovingItemsShiftsTheTableAndCountsItsLeadingEntries) {
  const RemoveCase cases[] = {
      {"an id not in the table", {1, 2, 3, 4, 5}, {99}, {1, 2, 3, 4, 5}, 6},
      {"one entry", {1, 2, 3, 4, 5}, {3}, {1, 2, 4, 5, 0}, 5},
      {"two adjacent entries", {1, 2, 3, 4, 5}, {2, 3}, {1, 4, 5, 0, 0}, 4},
      {"the same id twice in a row", {1, 4, 4, 2, 5}, {4}, {1, 2, 5, 0, 0}, 4},
  };
  for (const RemoveCase &c : cases) {
    std::vector<LAYOUT_ITEM> table;
    for (UINT32 local : c.table) table.push_back(Item(local));
    UINTN count = table.size();
    ASSERT_EQ(RemoveLayoutItems(table.data(), &count, c.remove.data(), c.remove.size()), EFI_SUCCESS) << c.name;
    EXPECT_EQ(LocalIds(table), c.after) << c.name;
    EXPECT_EQ(count, c.count) << c.name;
  }
  UINTN zero = 0;
  LAYOUT_ITEM one = Item(1);
  EXPECT_EQ(RemoveLayoutItems(&one, &zero, nullptr, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(RemoveLayoutItems(nullptr, &zero, nullptr, 0), EFI_UNSUPPORTED);
}

TEST_F(LayoutTreeTest, LinksAndLookUps) {
  LAYOUT_NODE root = {}, a = {}, b = {}, c = {}, deep = {}, stray = {};
  root.Id = 5;
  a.Id = 1;
  b.Id = 2;
  c.Id = 5;  // The root's id again: never the root, always this one.
  deep.Id = 2;
  AppendLayoutChild(&root, &a);
  EXPECT_EQ(root.FirstChild, &a);
  AppendLayoutChild(&root, &b);
  AppendLayoutChild(&root, &c);
  AppendLayoutChild(&a, &deep);
  EXPECT_EQ(root.FirstChild, &a);
  EXPECT_EQ(a.NextSibling, &b);
  EXPECT_EQ(c.PrevSibling, &b);
  EXPECT_EQ(FindLayoutNodeById(&root, 5), &c);
  EXPECT_EQ(FindLayoutNodeById(&root, 2), &deep);  // Pre-order: inside the earlier sibling first.
  EXPECT_EQ(FindLayoutNodeById(&root, 77), nullptr);
  int item = 0;
  root.ItemData = reinterpret_cast<LAYOUT_ITEM_DATA *>(&item);
  EXPECT_EQ(FindLayoutNodeByItemData(&item, &root), &root);
  RemoveLayoutChild(&root, &stray);  // Not a child: nothing changes.
  EXPECT_EQ(root.FirstChild, &a);
  RemoveLayoutChild(&root, &a);
  EXPECT_EQ(root.FirstChild, &b);
  EXPECT_EQ(b.PrevSibling, nullptr);
  EXPECT_EQ(FindLayoutNodeById(&root, 2), &b);
}

UINT32 KindByLocalId(const LAYOUT_ITEM *entry) { return entry->LocalId == 3 ? 0x10017 : 0x10030; }

UINTN Handler(VOID *, ITEM_EVENT *, VOID *, INTN) { return 0; }

TEST_F(LayoutTreeTest, AStaticPageBuildsItsWidgetsAndConfiguresThem) {
  // A plain window holding a page container with a label, a label whose kind never takes the
  // focus, and an unknown widget type; the page has a handler and so wants events.
  std::vector<LAYOUT_ITEM> table = {Item(1, 0, LAYOUT_WIDGET_PLAIN_WINDOW), Item(2, 1, LAYOUT_WIDGET_PAGE_CONTAINER),
                                    Item(3, 2, LAYOUT_WIDGET_TEXT_LABEL), Item(4, 2, LAYOUT_WIDGET_VALUE_LABEL),
                                    Item(5, 2, 1999), Item(6, 2, LAYOUT_WIDGET_BUTTON)};
  table[1].Handler = Handler;
  table[2].StringId = 120;
  const LAYOUT_PROPERTY properties[] = {Property(1003, 303, 200), Property(1003, 0, 0), Property(0, 0, 0)};
  LAYOUT_NODE *nodes = nullptr;
  ASSERT_EQ(BuildStaticLayoutPage(table.data(), table.size(), properties, KindByLocalId, 0, &nodes), EFI_SUCCESS);
  LAYOUT_NODE *root = &nodes[0];
  EXPECT_EQ(root->FirstChild, &nodes[1]);
  EXPECT_EQ(nodes[1].FirstChild, &nodes[2]);
  EXPECT_EQ(nodes[4].PrevSibling, &nodes[3]);
  EXPECT_EQ(nodes[1].WantsEvents, 1);
  EXPECT_EQ(static_cast<LAYOUT_STATIC_KIND_DATA *>(nodes[2].ItemData->KindData)->StringId, 120);
  EXPECT_EQ(Attributes(nodes[2].Attributes), (std::vector<Attribute>{{303, Le32(200)}}));

  CreateLayoutWidgets(root);
  ASSERT_NE(root->PlainWindow, nullptr);
  EXPECT_EQ(root->Widget, nullptr);
  ASSERT_NE(nodes[1].Widget, nullptr);
  ASSERT_NE(nodes[2].Widget, nullptr);
  ASSERT_NE(nodes[3].Widget, nullptr);
  EXPECT_EQ(nodes[4].Widget, nullptr);  // No class for the type.
  ASSERT_NE(nodes[5].Widget, nullptr);  // A button of the widget folder.
  EXPECT_EQ(nodes[1].Widget->GetWindow()->GetParent(), root->PlainWindow);
  EXPECT_EQ(nodes[2].Widget->GetWindow()->GetParent(), nodes[1].Widget->GetContentWindow());
  EXPECT_EQ(static_cast<UINT32>(nodes[1].Widget->GetWindow()->GetId()),
            static_cast<UINT32>(reinterpret_cast<UINTN>(nodes[1].ItemData)));

  ConfigureLayoutWidgets(root, 1);
  EXPECT_EQ(nodes[2].Widget->GetUserData(), nodes[2].ItemData);
  EXPECT_EQ(nodes[2].Widget->GetWindow()->GetWidth(), 200);
  ConfigureLayoutWidgets(root, 2);
  // A value label takes the focus; a label of kind 0x10017 and a page container never do.
  EXPECT_TRUE(nodes[3].Widget->GetWindow()->GetFocusable());
  EXPECT_FALSE(nodes[2].Widget->GetWindow()->GetFocusable());
  EXPECT_FALSE(nodes[1].Widget->GetWindow()->GetFocusable());
  EXPECT_TRUE(nodes[5].Widget->GetWindow()->GetFocusable());

  // Detached and made again: every node gets a new widget.
  CItemControl *before = nodes[2].Widget;
  DetachLayoutWidgets(&nodes[1]);
  EXPECT_EQ(nodes[1].Widget, nullptr);
  EXPECT_EQ(nodes[2].Widget, nullptr);
  EXPECT_EQ(root->PlainWindow->FirstChild, nullptr);
  CreateLayoutWidgets(&nodes[1]);
  ASSERT_NE(nodes[2].Widget, nullptr);
  (VOID) before;  // Freed with its window; only the pointer's value was kept.
  root->PlainWindow->Release();
  FreeStaticLayoutPage(&nodes, table.size());
  EXPECT_EQ(nodes, nullptr);
}

}  // namespace
