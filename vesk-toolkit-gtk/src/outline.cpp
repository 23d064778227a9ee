// The native outline ("vesk.tree"): a GtkListView over a GtkTreeListModel whose per-parent child
// models ask the attached source; each key has one item object for the outline's life, so that
// GTK's rows keep their identity across reloads. Cells are container boxes inside tree
// expanders; expansion and selection made by the user are reported, the outline's own are not;
// rows move by drag and drop within the outline.
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include "backend.hpp"
#include "drag_source_internal.hpp"
#include "input_internal.hpp"
#include "list_internal.hpp"
#include "list_keys_internal.hpp"
#include "list_recycle_internal.hpp"
#include "menus_internal.hpp"
#include "vesk_process/ffi_guard.hpp"
#include "vesk_spec/event.hpp"

// ---- Item objects ----

extern "C" {

// The object GTK sees for one key of the source. The GObject part has to be the first member,
// since the casts between this type and GObject rely on both starting at the same address.
typedef struct _VeskTreeItem {
  GObject parent_instance;
  guint64 key;
} VeskTreeItem;

typedef struct _VeskTreeItemClass {
  GObjectClass parent_class;
} VeskTreeItemClass;

G_DEFINE_TYPE(VeskTreeItem, vesk_tree_item, G_TYPE_OBJECT)

static void vesk_tree_item_init(VeskTreeItem* item) {
  item->key = 0;
}

static void vesk_tree_item_class_init(VeskTreeItemClass*) {}

}  // extern "C"

namespace vesk_toolkit_gtk::list {

namespace props = vesk_spec::props;
using vesk_geometry::Point;
using vesk_spec::Event;

namespace {

// The state of one outline, owned by the trees() table under its scrolled window. Signal handlers,
// posted jobs and child models hold weak links to it, so they find nothing once the table has
// dropped it and no running call still holds it.
struct TreeData {
  vesk_spec::NodeId node;
  GtkWidget* scrolled = nullptr;
  GtkWidget* view = nullptr;
  GtkSelectionModel* selection = nullptr;  // owned
  GtkTreeListModel* rows = nullptr;        // owned
  std::optional<vesk_spec::TreeSource> source;
  // Filled by intern_in and not pruned while the outline lives, so a key that leaves the source
  // and comes back gets the same object again.
  std::unordered_map<std::uint64_t, GObject*> items;  // owned references
  bool reports_selection = true;
  bool multiple = false;
  bool selectable = true;
  // Set while the outline itself changes expansion or selection; on_expanded and
  // on_selection_changed then report nothing.
  bool quiet = false;
  std::optional<double> fixed_height;

  std::unordered_set<GtkWidget*> cells;  // alive
  // The cells that show a row now. It is a subset of the living cells: on_bind adds to it,
  // on_unbind and on_teardown take away.
  std::unordered_map<GtkWidget*, GtkListItem*> bound;
  // Goes up at each bind of the cell and stays as it is at unbind, so work put off for an earlier
  // row can be told from the cell's present one.
  std::unordered_map<GtkWidget*, std::uint64_t> generation;
  // The row object each cell listens to, with a reference held, and the handler's id. The
  // reference keeps the row alive until drop_expansion_handler has disconnected from it.
  std::unordered_map<GtkWidget*, std::pair<GObject*, gulong>> expansion_handlers;
  // Cells whose content was asked for while the element tree was busy; the next realisation pass
  // binds them again.
  std::unordered_set<GtkWidget*> pending;
  bool fill_posted = false;  // a realisation pass is posted for cells bound while the tree was busy

  GdkDrag* drag = nullptr;
  std::string drag_text;

  TypeSelect typing;

  ~TreeData() {
    if (selection != nullptr) g_object_unref(selection);
    if (rows != nullptr) g_object_unref(rows);
    for (auto& [key, item] : items) g_object_unref(item);
  }
};

using Link = std::weak_ptr<TreeData>;

std::unordered_map<GtkWidget*, std::shared_ptr<TreeData>>& trees() {
  // One table per thread, so an outline is found only from the thread that realised it.
  thread_local std::unordered_map<GtkWidget*, std::shared_ptr<TreeData>> table;
  return table;
}

std::shared_ptr<TreeData> data_of(GtkWidget* handle) {
  auto& table = trees();
  const auto found = table.find(handle);
  return found == table.end() ? nullptr : found->second;
}

// Each connection gets its own heap copy of the weak link, which the closure's destroy function
// frees when the handler goes. A strong pointer here would make a cycle, since the outline owns
// the selection model that holds one of these handlers.
template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<TreeData>& data) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(handler), new Link(data),
      [](gpointer link, GClosure*) { delete static_cast<Link*>(link); },
      static_cast<GConnectFlags>(0));
}

std::shared_ptr<TreeData> lock(gpointer link) {
  return static_cast<Link*>(link)->lock();
}

GQuark item_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-tree-item");
  return quark;
}

GQuark cell_link_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-tree-cell");
  return quark;
}

// Answers a borrowed pointer: the reference from g_object_new stays in the table until the outline
// goes. Callers that hand the object on to GTK must add a reference of their own.
GObject* intern_in(TreeData& data, std::uint64_t key) {
  auto found = data.items.find(key);
  if (found != data.items.end()) return found->second;
  auto* item = static_cast<VeskTreeItem*>(g_object_new(vesk_tree_item_get_type(), nullptr));
  item->key = key;
  data.items.emplace(key, G_OBJECT(item));
  return G_OBJECT(item);
}

}  // namespace

}  // namespace vesk_toolkit_gtk::list

// ---- The children of one parent ----

extern "C" {

// GObject allocates this as plain zeroed memory and runs no C++ constructors, so the link and the
// vector live behind pointers: made in init and children_of, deleted in finalize.
typedef struct _VeskTreeChildren {
  GObject parent_instance;
  vesk_toolkit_gtk::list::Link* link;
  // Needed beside the key because 0 can be a key itself: the parent field alone could not tell the
  // top level from the children of item 0.
  bool has_parent;
  guint64 parent;
  std::vector<GObject*>* items;  // no references: the outline's item objects outlive the model
} VeskTreeChildren;

typedef struct _VeskTreeChildrenClass {
  GObjectClass parent_class;
} VeskTreeChildrenClass;

// Declared ahead because the type macro below names it before its definition.
static void vesk_tree_children_list_init(GListModelInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VeskTreeChildren, vesk_tree_children, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, vesk_tree_children_list_init))

static GType vesk_tree_children_item_type(GListModel*) {
  return vesk_tree_item_get_type();
}

static guint vesk_tree_children_n_items(GListModel* model) {
  return static_cast<guint>(reinterpret_cast<VeskTreeChildren*>(model)->items->size());
}

// Fills its slots on demand: the source is asked for a child's key the first time GTK wants that
// position, and the answer is kept for the life of this model. In a list of 10000 children of
// which GTK reads 30, the source gets 30 calls.
static gpointer vesk_tree_children_item(GListModel* model, guint position) {
  auto* children = reinterpret_cast<VeskTreeChildren*>(model);
  auto& items = *children->items;
  // GListModel marks the end of a list by a null item, so a position past the end is an ordinary
  // question.
  if (position >= items.size()) return nullptr;
  if (items[position] == nullptr) {
    const auto data = children->link->lock();
    if (!data) return nullptr;
    std::uint64_t key = 0;
    if (data->source && data->source->child) {
      // A copy of the source is called, here and in the other callbacks, so that the function
      // being run stays alive even if it leads to attach_tree putting another source in its place.
      const vesk_spec::TreeSource source = *data->source;
      const std::optional<std::uint64_t> parent =
          children->has_parent ? std::optional<std::uint64_t>(children->parent) : std::nullopt;
      key = vesk_process::ffi_guard::contain(std::uint64_t{0},
                                             [&] { return source.child(parent, position); });
    }
    // With no child function the key stays 0, and the slot still gets an object: a null item
    // inside the counted range would read as the end of the list.
    items[position] = vesk_toolkit_gtk::list::intern_in(*data, key);
  }
  // GListModel hands items out with a reference that the caller releases; the slot itself holds
  // none.
  return g_object_ref(items[position]);
}

static void vesk_tree_children_list_init(GListModelInterface* iface) {
  iface->get_item_type = vesk_tree_children_item_type;
  iface->get_n_items = vesk_tree_children_n_items;
  iface->get_item = vesk_tree_children_item;
}

static void vesk_tree_children_finalize(GObject* object) {
  auto* children = reinterpret_cast<VeskTreeChildren*>(object);
  delete children->items;
  delete children->link;
  // The parent's finalize comes last because it frees the instance whose fields are read above.
  G_OBJECT_CLASS(vesk_tree_children_parent_class)->finalize(object);
}

static void vesk_tree_children_init(VeskTreeChildren* children) {
  children->link = nullptr;
  children->has_parent = false;
  children->parent = 0;
  children->items = new std::vector<GObject*>();
}

static void vesk_tree_children_class_init(VeskTreeChildrenClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vesk_tree_children_finalize;
}

}  // extern "C"

namespace vesk_toolkit_gtk::list {

namespace {

// The children of `parent` (none: the top level), counted now.
GListModel* children_of(const std::shared_ptr<TreeData>& data,
                        std::optional<std::uint64_t> parent) {
  // The count is taken once, here, and the model sends no change signals. A source whose children
  // change is therefore shown anew by building new models, which rebuild does.
  auto* children =
      static_cast<VeskTreeChildren*>(g_object_new(vesk_tree_children_get_type(), nullptr));
  children->link = new Link(data);
  children->has_parent = parent.has_value();
  children->parent = parent.value_or(0);
  std::uint64_t count = 0;
  if (data->source && data->source->child_count) {
    const vesk_spec::TreeSource source = *data->source;
    count = vesk_process::ffi_guard::contain(std::uint64_t{0},
                                             [&] { return source.child_count(parent); });
  }
  // List models count in guint, so a count of 5000000000 is cut to G_MAXUINT. The null slots are
  // filled as GTK asks for them.
  children->items->assign(std::min<std::uint64_t>(count, G_MAXUINT), nullptr);
  return G_LIST_MODEL(children);
}

// GTK calls this to learn whether a row has children. Null makes the row a leaf without an
// expander arrow, while an empty model leaves it expandable, so an expandable item with 0 children
// keeps its arrow.
GListModel* create_children(gpointer item, gpointer link) {
  const auto data = lock(link);
  if (!data || !data->source || !data->source->is_expandable) return nullptr;
  const auto key = key_of_item(G_OBJECT(item));
  if (!key) return nullptr;
  const vesk_spec::TreeSource source = *data->source;
  const bool expandable =
      vesk_process::ffi_guard::contain(false, [&] { return source.is_expandable(*key); });
  return expandable ? children_of(data, *key) : nullptr;
}

// Reads the key through the row's item, which GTK hands out with a reference; that one is dropped
// after the key has been copied out. Answers none for a null row and for an item of another type.
std::optional<std::uint64_t> row_key(GtkTreeListRow* row) {
  if (row == nullptr) return std::nullopt;
  GObject* item = G_OBJECT(gtk_tree_list_row_get_item(row));
  const auto key = key_of_item(item);
  if (item != nullptr) g_object_unref(item);
  return key;
}

// Counts positions among the rows now shown, children of expanded rows included. The caller owns
// the returned reference; past the end it is null.
GtkTreeListRow* row_at(const TreeData& data, guint position) {
  return gtk_tree_list_model_get_row(data.rows, position);
}

// Swaps the model inside the existing selection object instead of making a new one, so the view's
// hold on it and the selection-changed handler survive a reload. The three kinds are the ones
// realize_tree chooses from.
void set_selection_model(TreeData& data, GListModel* model) {
  if (GTK_IS_SINGLE_SELECTION(data.selection)) {
    gtk_single_selection_set_model(GTK_SINGLE_SELECTION(data.selection), model);
  } else if (GTK_IS_MULTI_SELECTION(data.selection)) {
    gtk_multi_selection_set_model(GTK_MULTI_SELECTION(data.selection), model);
  } else {
    gtk_no_selection_set_model(GTK_NO_SELECTION(data.selection), model);
  }
}

// Builds the rows afresh from the source, expanding the items the source says are expanded.
void rebuild(const std::shared_ptr<TreeData>& data) {
  // The former value is put back at the end instead of false, so that a rebuild within another
  // quiet stretch does not end that stretch early.
  const bool was_quiet = std::exchange(data->quiet, true);
  // The model takes over the root list's reference. Passthrough is off, so its items are
  // GtkTreeListRow objects, which the casts in on_bind and cell_key count on; autoexpand is off
  // because the source decides what is open.
  GtkTreeListModel* fresh = gtk_tree_list_model_new(
      children_of(data, std::nullopt), FALSE, FALSE, create_children, new Link(data),
      [](gpointer link) { delete static_cast<Link*>(link); });
  GtkTreeListModel* old = std::exchange(data->rows, fresh);
  set_selection_model(*data, G_LIST_MODEL(fresh));
  // The old rows are released after the selection has moved to the new ones.
  if (old != nullptr) g_object_unref(old);
  if (data->source && data->source->item_flag) {
    const vesk_spec::TreeSource source = *data->source;
    // The count is read anew on each turn because expanding a row inserts its children right after
    // it. With rows A and B, opening A with two children gives A, a1, a2, B, and the loop goes on
    // to a1, so nested expanded items open in the same pass.
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(fresh)); ++i) {
      GtkTreeListRow* row = row_at(*data, i);
      if (row == nullptr) continue;
      const auto key = row_key(row);
      if (key && gtk_tree_list_row_is_expandable(row) &&
          vesk_process::ffi_guard::contain(false, [&] { return source.item_flag(*key); })) {
        gtk_tree_list_row_set_expanded(row, TRUE);
      }
      g_object_unref(row);
    }
  }
  data->quiet = was_quiet;
}

// Walks the shown rows from the top, so it takes time in proportion to their number. An item under
// a collapsed parent has no row and gives none; if a key is shown twice, the first row is taken.
std::optional<guint> position_of_key(const TreeData& data, std::uint64_t key) {
  const guint n = g_list_model_get_n_items(G_LIST_MODEL(data.rows));
  for (guint i = 0; i < n; ++i) {
    GtkTreeListRow* row = row_at(data, i);
    const auto found = row_key(row);
    if (row != nullptr) g_object_unref(row);
    if (found == key) return i;
  }
  return std::nullopt;
}

// Lists the keys in the order of their rows, not in the order they were selected. The bitset is
// the caller's to release.
std::vector<std::uint64_t> selected_keys(const TreeData& data) {
  std::vector<std::uint64_t> keys;
  GtkBitset* set = gtk_selection_model_get_selection(data.selection);
  GtkBitsetIter iter;
  guint value = 0;
  for (bool more = gtk_bitset_iter_init_first(&iter, set, &value); more;
       more = gtk_bitset_iter_next(&iter, &value)) {
    GtkTreeListRow* row = row_at(data, value);
    if (const auto key = row_key(row)) keys.push_back(*key);
    if (row != nullptr) g_object_unref(row);
  }
  gtk_bitset_unref(set);
  return keys;
}

void pump_tree_events() {
  vesk_process::ffi_guard::contain([] {
    if (vesk_core::tree::has_tree()) vesk_core::tree::pump_events();
  });
}

void post_realize_visible(const std::shared_ptr<TreeData>& data);

// Binds the item's content into the cell; a cell bound while the element tree is busy (GTK binds
// rows whenever it lays the outline out anew, also during a change of the tree's own, such as the
// outline's page moving to another column) waits for a realisation pass, and posts one unless it
// is bound by that pass (`from_pass`): with no pass to come it would stay empty until scrolled.
void bind_cell(const std::shared_ptr<TreeData>& data, GtkWidget* cell, std::uint64_t key,
               bool from_pass = false) {
  if (!data->source || !data->source->bind) return;
  const vesk_spec::TreeSource source = *data->source;
  // Read before the bind call, because the question is whether the tree was free when the content
  // was asked for, whatever the call does to it.
  const bool free = tree_free();
  source.bind(key, cell);
  if (free) {
    data->pending.erase(cell);
  } else {
    data->pending.insert(cell);
    if (!from_pass && !data->fill_posted) {
      // The flag lets one posted pass serve a whole run of cells bound while busy; the pass clears
      // it before it starts.
      data->fill_posted = true;
      post_realize_visible(data);
    }
  }
}

// Goes through the list item's present row, so the answer follows the cell as GTK reuses it for
// other rows. It is none while the cell has no row.
std::optional<std::uint64_t> cell_key(GtkWidget* cell) {
  auto* item = static_cast<GtkListItem*>(g_object_get_qdata(G_OBJECT(cell), item_quark()));
  if (item == nullptr) return std::nullopt;
  return row_key(GTK_TREE_LIST_ROW(gtk_list_item_get_item(item)));
}

// Binds again those bound cells that are pending or still empty, on a later turn of the loop, then
// delivers the tree's waiting events. Cells that already have content are left alone, so a further
// pass costs little.
void post_realize_visible(const std::shared_ptr<TreeData>& data) {
  post_job([link = Link(data)] {
    if (const auto data = link.lock()) {
      // Cleared first, so that a cell bound as busy by GTK during this pass can post another one.
      data->fill_posted = false;
      vesk_process::ffi_guard::contain([&] {
        std::vector<GtkWidget*> cells;
        // The cells are copied out because binding runs the source's code, which may bind or
        // unbind rows and so change the map; the check inside the loop then skips cells that have
        // lost their row meanwhile.
        for (const auto& [cell, item] : data->bound) cells.push_back(cell);
        for (GtkWidget* cell : cells) {
          if (!data->bound.contains(cell)) continue;
          // Taken out before binding: if the tree is still busy, bind_cell puts the cell back, and
          // since it is told of the pass it posts no new one, which would otherwise repeat turn
          // after turn.
          const bool pending = data->pending.erase(cell) > 0;
          if (!pending && gtk_widget_get_first_child(cell) != nullptr) continue;
          if (const auto key = cell_key(cell)) bind_cell(data, cell, *key, true);
        }
      });
    }
    pump_tree_events();
  });
}

// Runs for expansion changes of rows bound to a cell. Changes the outline makes itself, in rebuild
// or for a SetExpanded patch, happen while quiet is set and are not reported back.
void on_expanded(GObject* object, GParamSpec*, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data || data->quiet) return;
    auto* row = GTK_TREE_LIST_ROW(object);
    if (const auto key = row_key(row)) {
      emit(data->node,
           Event(Event::Disclosure{*key, gtk_tree_list_row_get_expanded(row) != FALSE}));
    }
  });
}

// Does nothing when the cell has no handler, so bind, unbind and teardown can each call it without
// knowing which of them came before.
void drop_expansion_handler(TreeData& data, GtkWidget* cell) {
  const auto found = data.expansion_handlers.find(cell);
  if (found == data.expansion_handlers.end()) return;
  g_signal_handler_disconnect(found->second.first, found->second.second);
  g_object_unref(found->second.first);
  data.expansion_handlers.erase(found);
}

GtkWidget* cell_of_expander(GtkWidget* expander) {
  return gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
}

// A drag of `cell`'s row carries the row's key, while the outline allows reordering.
std::optional<std::string> drag_text_of(TreeData& data, GtkWidget* cell) {
  if (!tree_drag_allowed(data.scrolled)) return std::nullopt;
  const auto key = cell_key(cell);
  if (!key) return std::nullopt;
  return std::to_string(*key);
}

// The shared row drag source takes a function to call at the end of a drag; the outline has
// nothing of its own to do then.
void end_drag(TreeData&) {}

// Builds the widgets of one reusable cell: an expander that draws the indent and arrow, with the
// container box for the content inside. No row is known yet; on_bind brings it, and may do so many
// times for the same cell.
void on_setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    GtkWidget* expander = gtk_tree_expander_new();
    GtkWidget* cell = vesk_box_new();
    gtk_widget_set_hexpand(cell, TRUE);
    gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), cell);
    g_object_set_qdata(G_OBJECT(cell), item_quark(), item);
    set_item_cell(item, expander);
    // The list item has its child by now, so even with the outline gone GTK gets a complete, empty
    // cell.
    if (!data) return;
    if (data->fixed_height) {
      // The height is rounded up to whole pixels, so 24.5 asks for 25, and a negative one counts
      // as 0. The -1 leaves the width to GTK.
      gtk_widget_set_size_request(expander, -1,
                                  static_cast<int>(std::ceil(std::max(*data->fixed_height, 0.0))));
    }
    data->cells.insert(cell);
    // Lets tree_row_menu get from a widget under the pointer back to the outline. The cell owns
    // this copy of the link.
    g_object_set_qdata_full(G_OBJECT(cell), cell_link_quark(), new Link(data),
                            [](gpointer l) { delete static_cast<Link*>(l); });
    box_on_resize(cell, [link = Link(data), cell](int width, int height) {
      const auto data = link.lock();
      // A cell that has been torn down may still be resized before GTK destroys it, and a width of
      // 0 comes before the first real allocation; neither has content to lay out.
      if (!data || !data->cells.contains(cell) || width <= 0) return;
      if (!data->source || !data->source->layout_size) return;
      const vesk_spec::TreeSource source = *data->source;
      vesk_process::ffi_guard::contain([&] {
        source.layout_size(
            cell, vesk_geometry::Size{static_cast<double>(width), static_cast<double>(height)});
      });
    });
    add_row_drag_source<TreeData, drag_text_of, tree_drag_type, end_drag>(cell, data);
  });
}

// Ties a cell to the row it now shows. The cell may have shown another row before, so what that
// row left behind, its expansion handler and its heading class, is replaced or removed here.
void on_bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data) return;
    GtkWidget* expander = gtk_list_item_get_child(item);
    if (expander == nullptr) return;
    GtkWidget* cell = cell_of_expander(expander);
    auto* row = GTK_TREE_LIST_ROW(gtk_list_item_get_item(item));
    gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), row);
    // Recorded before the source is called, so that code run from the bind already finds the cell
    // as bound.
    data->bound[cell] = item;
    ++data->generation[cell];
    drop_expansion_handler(*data, cell);
    const auto key = row_key(row);
    if (!key) return;
    const gulong handler = g_signal_connect_data(
        row, "notify::expanded", G_CALLBACK(on_expanded), new Link(data),
        [](gpointer l, GClosure*) { delete static_cast<Link*>(l); }, static_cast<GConnectFlags>(0));
    // Holds its own reference to the row, since the list item may let go of it before the handler
    // is disconnected.
    data->expansion_handlers[cell] = {G_OBJECT(g_object_ref(row)), handler};
    bool group = false;
    if (data->source && data->source->is_group) {
      const vesk_spec::TreeSource source = *data->source;
      group = source.is_group(*key);
    }
    // Set at every bind that has a key, since the list item is reused: a group's row cannot be
    // selected, and the ordinary row that takes over its cell must be selectable again.
    gtk_list_item_set_selectable(item, data->selectable && !group);
    if (group) {
      gtk_widget_add_css_class(expander, "heading");
    } else {
      gtk_widget_remove_css_class(expander, "heading");
    }
    bind_cell(data, cell, *key);
  });
}

// The cell loses its row but stays alive for reuse. Its content is left to recycle_later, which
// gets the cell after it has been taken out of the bound ones.
void on_unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    GtkWidget* expander = cell_of_item(item);
    if (!data || expander == nullptr) return;
    GtkWidget* cell = cell_of_expander(expander);
    gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), nullptr);
    drop_expansion_handler(*data, cell);
    data->bound.erase(cell);
    recycle_later(data, cell);
  });
}

// Removes the cell from every per-cell table. The tables are keyed by widget address, and a later
// widget could get the same address and inherit stale entries.
void on_teardown(GtkSignalListItemFactory*, GtkListItem* item, gpointer link) {
  const auto data = lock(link);
  GtkWidget* expander = cell_of_item(item);
  if (!data || expander == nullptr) return;
  GtkWidget* cell = cell_of_expander(expander);
  drop_expansion_handler(*data, cell);
  data->cells.erase(cell);
  data->bound.erase(cell);
  data->generation.erase(cell);
  data->pending.erase(cell);
}

void on_selection_changed(GtkSelectionModel*, guint, guint, gpointer link) {
  vesk_process::ffi_guard::contain([&] {
    const auto data = lock(link);
    if (!data || data->quiet || !data->reports_selection) return;
    emit(data->node, Event(Event::TreeSelectionChanged{selected_keys(*data)}));
  });
}

bool own_drop(const TreeData& data, GdkDrop* drop) {
  // A drag from another program has no GdkDrag here, so gdk_drop_get_drag gives null; the first
  // test keeps that from matching an outline with no drag under way.
  return data.drag != nullptr && gdk_drop_get_drag(drop) == data.drag;
}

// The row under y and whether the drop goes onto it (its middle half) rather than before it.
std::pair<std::uint64_t, bool> drop_place(const TreeData& data, double y) {
  // The bound cells come from a hash map in no useful order, so they are sorted by position to be
  // walked from top to bottom.
  std::vector<std::pair<std::uint64_t, GtkWidget*>> rows;
  for (const auto& [cell, item] : data.bound) {
    const guint position = gtk_list_item_get_position(item);
    if (position != GTK_INVALID_LIST_POSITION) rows.emplace_back(position, cell);
  }
  std::sort(rows.begin(), rows.end());
  std::uint64_t last = 0;
  bool any = false;
  for (const auto& [position, cell] : rows) {
    // The cell sits in its expander and the expander in GTK's row widget, whose bounds cover the
    // full row including its padding. They are taken relative to the view, as y is.
    GtkWidget* row_widget = gtk_widget_get_parent(gtk_widget_get_parent(cell));
    graphene_rect_t bounds;
    if (row_widget == nullptr || !gtk_widget_compute_bounds(row_widget, data.view, &bounds)) {
      continue;
    }
    const double top = bounds.origin.y;
    const double height = bounds.size.height;
    // For a row from 60 to 90, y below 67.5 means before it and y below 82.5 means onto it. The
    // last quarter falls through to the next row and means before that one.
    if (y < top + height * 0.25) return {position, false};
    if (y < top + height * 0.75) return {position, true};
    last = position;
    any = true;
  }
  // Below the last built row the place is one past it; if that is past the end of the list,
  // tree_drop_proposal takes it as the end of the top level. With no rows built it is position 0.
  return {any ? last + 1 : 0, false};
}

// Offers moves within this outline alone: accept, motion and drop each check that the drag began
// here. The view takes ownership of the controller.
void install_drop_target(const std::shared_ptr<TreeData>& data) {
  const std::string type = tree_drag_type();
  const char* types[] = {type.c_str(), nullptr};
  GtkDropTargetAsync* target =
      gtk_drop_target_async_new(gdk_content_formats_new(types, 1), GDK_ACTION_MOVE);
  connect(
      target, "accept",
      +[](GtkDropTargetAsync*, GdkDrop* drop, gpointer link) -> gboolean {
        const auto data = lock(link);
        return data && own_drop(*data, drop) && tree_drag_allowed(data->scrolled);
      },
      data);
  auto motion =
      +[](GtkDropTargetAsync*, GdkDrop* drop, double, double y, gpointer link) -> GdkDragAction {
    return vesk_process::ffi_guard::contain(static_cast<GdkDragAction>(0), [&]() -> GdkDragAction {
      const auto data = lock(link);
      if (!data || !own_drop(*data, drop)) return static_cast<GdkDragAction>(0);
      const auto [row, onto] = drop_place(*data, y);
      const auto proposal = tree_drop_proposal(data->scrolled, data->drag_text, row, onto);
      // The proposal comes first in this test for a reason: it exists only if the source has
      // moves, which makes the reads of source and moves after it valid.
      if (!proposal || !data->source->moves->verdict) return static_cast<GdkDragAction>(0);
      const vesk_spec::TreeMoves moves = *data->source->moves;
      return moves.verdict(proposal->item, proposal->parent, proposal->index) ==
                     vesk_spec::MoveVerdict::Allow
                 ? GDK_ACTION_MOVE
                 : static_cast<GdkDragAction>(0);
    });
  };
  // Entering and moving share one handler, so the pointer shows the right action from the first
  // event on.
  connect(target, "drag-enter", motion, data);
  connect(target, "drag-motion", motion, data);
  connect(
      target, "drop",
      +[](GtkDropTargetAsync*, GdkDrop* drop, double, double y, gpointer link) -> gboolean {
        return vesk_process::ffi_guard::contain(false, [&] {
          const auto data = lock(link);
          if (!data || !own_drop(*data, drop)) return false;
          const auto [row, onto] = drop_place(*data, y);
          // Copied because the drop gets a view of this text while the source's code runs, and the
          // outline's own string could change meanwhile.
          const std::string text = data->drag_text;
          const bool done = tree_accept_drop(data->scrolled, text, row, onto);
          // GDK needs an answer to the drop in either case; action 0 tells the drag's side that
          // nothing was moved.
          gdk_drop_finish(drop, done ? GDK_ACTION_MOVE : static_cast<GdkDragAction>(0));
          return done;
        });
      },
      data);
  gtk_widget_add_controller(data->view, GTK_EVENT_CONTROLLER(target));
}

// ---- Typing to select ----

// The row widget showing the row at `position`, once GTK has built it.
GtkWidget* row_widget_at(const TreeData& data, guint position) {
  // Looks among the bound cells, so a row scrolled far out of view gives null. The parent test
  // makes sure that the widget found sits directly in this outline's view.
  for (const auto& [cell, item] : data.bound) {
    if (gtk_list_item_get_position(item) != position) continue;
    GtkWidget* expander = gtk_widget_get_parent(cell);
    GtkWidget* row = expander != nullptr ? gtk_widget_get_parent(expander) : nullptr;
    if (row != nullptr && gtk_widget_get_parent(row) == data.view) return row;
  }
  return nullptr;
}

// Scrolls the row into view and gives it the focus, on a later frame when GTK builds it only
// then, so that the arrows go on from it.
void focus_row(const std::shared_ptr<TreeData>& data, guint position) {
  gtk_widget_activate_action(data->view, "list.scroll-to-item", "u", position);
  if (GtkWidget* row = row_widget_at(*data, position);
      row != nullptr && gtk_widget_grab_focus(row)) {
    return;
  }
  // Tried once per frame, up to 10 times: the count reaches 10 on the tenth failure and ends it,
  // so a row that does not appear or cannot take the focus does not keep the callback running for
  // good. The weak link ends it earlier when the outline goes.
  struct Retry {
    Link link;
    guint position;
    int frames = 0;
  };
  gtk_widget_add_tick_callback(
      data->view,
      +[](GtkWidget*, GdkFrameClock*, gpointer pointer) -> gboolean {
        auto* retry = static_cast<Retry*>(pointer);
        return vesk_process::ffi_guard::contain(G_SOURCE_REMOVE, [&]() -> gboolean {
          const auto data = retry->link.lock();
          if (!data) return G_SOURCE_REMOVE;
          GtkWidget* row = row_widget_at(*data, retry->position);
          if (row != nullptr && gtk_widget_grab_focus(row)) return G_SOURCE_REMOVE;
          return ++retry->frames < 10 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        });
      },
      new Retry{data, position}, [](gpointer pointer) { delete static_cast<Retry*>(pointer); });
}

// A key typed while the outline has the focus: letters (and spaces within a search) select the
// next row whose type-select text begins with what was typed. Answers whether the key was taken.
bool type_to_select(const std::shared_ptr<TreeData>& data, guint keyval, GdkModifierType state,
                    std::uint32_t time) {
  // Keys with these modifiers are shortcuts and go on to their own handlers; Shift is let through
  // because capitals need it.
  if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) return false;
  if (!data->source || !data->source->type_select) return false;
  GtkRoot* root = gtk_widget_get_root(data->view);
  // The controller sees keys before the focused widget does, so without this test a text field
  // inside a row would lose its letters to the search.
  if (edits_text(root != nullptr ? gtk_root_get_focus(root) : nullptr)) return false;
  const gunichar character = gdk_keyval_to_unicode(keyval);
  if (character == 0 || !g_unichar_isprint(character)) return false;
  // A space is the row's own key unless a search is under way.
  if (g_unichar_isspace(character) && !data->typing.typing(time)) return false;
  char typed[8];
  // No terminating zero is written, so the length is what bounds the text given to the search.
  const int length = g_unichar_to_utf8(character, typed);
  const vesk_spec::TreeSource source = *data->source;
  std::optional<std::uint64_t> current;
  GtkBitset* selected = gtk_selection_model_get_selection(data->selection);
  // With several rows selected, the search starts out from the topmost of them.
  if (!gtk_bitset_is_empty(selected)) current = gtk_bitset_get_minimum(selected);
  gtk_bitset_unref(selected);
  // A row without a key and a group row give empty text here, so that the search has nothing of
  // theirs to match.
  const auto text_of = [&](std::uint64_t position) -> std::string {
    GtkTreeListRow* row = row_at(*data, static_cast<guint>(position));
    const auto key = row_key(row);
    if (row != nullptr) g_object_unref(row);
    if (!key) return {};
    // Group rows cannot be selected.
    if (source.is_group &&
        vesk_process::ffi_guard::contain(false, [&] { return source.is_group(*key); })) {
      return {};
    }
    return vesk_process::ffi_guard::contain(std::string(),
                                            [&] { return source.type_select(*key); });
  };
  const auto row =
      data->typing.type(std::string_view(typed, static_cast<std::size_t>(length)), time,
                        g_list_model_get_n_items(G_LIST_MODEL(data->rows)), current, text_of);
  // Without a match the key still counts as taken, so a mistyped letter or a space within a search
  // does not reach the row's own key handling.
  if (!row) return true;
  // Selected as a click selects: reported to the node.
  if (data->selectable) {
    gtk_selection_model_select_item(data->selection, static_cast<guint>(*row), TRUE);
  }
  focus_row(data, static_cast<guint>(*row));
  return true;
}

void install_type_select(const std::shared_ptr<TreeData>& data) {
  GtkEventController* keys = gtk_event_controller_key_new();
  // Before the rows' own keys: a space within a search is the search's.
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect(
      keys, "key-pressed",
      +[](GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
          gpointer link) -> gboolean {
        return vesk_process::ffi_guard::contain(false, [&] {
          const auto data = lock(link);
          if (!data) return false;
          std::uint32_t time =
              gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(controller));
          // An event without a time gives 0. The monotonic clock, in microseconds, is then brought
          // to the milliseconds of event times, so that the pause between two keys can still be
          // measured.
          if (time == 0) time = static_cast<std::uint32_t>(g_get_monotonic_time() / 1000);
          return type_to_select(data, keyval, state, time);
        });
      },
      data);
  gtk_widget_add_controller(data->view, keys);
}

}  // namespace

// ---- The outline ----

GtkWidget* realize_tree(vesk_spec::NodeId node, const props::TreeProps& p) {
  auto data = std::make_shared<TreeData>();
  data->node = node;
  data->reports_selection = p.selectable;
  data->selectable = p.selectable;
  data->multiple = p.multiple;
  // A sidebar without a fixed height keeps none, so its rows take the height their content and the
  // theme ask for; other outlines fall back to 24.
  if (const auto* fixed = std::get_if<props::RowHeight::Fixed>(&p.row_height)) {
    data->fixed_height = fixed->points;
  } else if (!p.sidebar_style) {
    data->fixed_height = 24.0;
  }
  data->rows = gtk_tree_list_model_new(children_of(data, std::nullopt), FALSE, FALSE,
                                       create_children, new Link(data),
                                       [](gpointer link) { delete static_cast<Link*>(link); });
  // The selection model takes over the reference it is given, so one is added here and data keeps
  // its own for reading the rows.
  GListModel* model = G_LIST_MODEL(g_object_ref(data->rows));
  if (!p.selectable) {
    data->selection = GTK_SELECTION_MODEL(gtk_no_selection_new(model));
  } else if (p.multiple) {
    data->selection = GTK_SELECTION_MODEL(gtk_multi_selection_new(model));
  } else {
    GtkSingleSelection* single = gtk_single_selection_new(model);
    // A single selection picks a row by itself unless told otherwise, and then cannot be emptied.
    // Both are changed so that nothing is selected until the user or a Select patch does it, and a
    // patch with no items can clear it.
    gtk_single_selection_set_autoselect(single, FALSE);
    gtk_single_selection_set_can_unselect(single, TRUE);
    data->selection = GTK_SELECTION_MODEL(single);
  }
  connect(data->selection, "selection-changed", on_selection_changed, data);

  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  connect(factory, "setup", on_setup, data);
  connect(factory, "bind", on_bind, data);
  connect(factory, "unbind", on_unbind, data);
  connect(factory, "teardown", on_teardown, data);
  // The view takes over both references. The one added for the selection leaves data its own; the
  // factory needs none, since nothing here uses it afterwards.
  GtkWidget* view = gtk_list_view_new(GTK_SELECTION_MODEL(g_object_ref(data->selection)), factory);
  gtk_widget_add_css_class(view, p.sidebar_style ? "navigation-sidebar" : "vesk-tree");
  data->view = view;
  if (p.reorderable) install_drop_target(data);
  install_type_select(data);

  GtkWidget* scrolled = gtk_scrolled_window_new();
  // No sideways scrolling: the rows are given the width of the window and the content has to fit
  // it.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  data->scrolled = scrolled;
  // Comes last because the move empties the local pointer. From here on the table holds the
  // outline, and lookups by handle, such as tree_drag_allowed in the drop handlers, succeed.
  trees()[scrolled] = std::move(data);
  return scrolled;
}

bool is_tree(GtkWidget* handle) {
  return data_of(handle) != nullptr;
}

GtkWidget* tree_view_of(GtkWidget* handle) {
  const auto data = data_of(handle);
  return data ? data->view : nullptr;
}

void attach_tree(GtkWidget* handle, const vesk_spec::TreeSource& source) {
  const auto data = data_of(handle);
  if (!data) return;
  // Set before the rebuild, which asks the new source for its counts, children and expansion.
  data->source = source;
  rebuild(data);
  // Laid out on the next turn, when the outline is still there.
  post_job([link = Link(data)] {
    if (const auto data = link.lock()) gtk_widget_queue_resize(data->view);
  });
}

void apply_tree_patch(GtkWidget* handle, const props::TreePatch& patch) {
  const auto data = data_of(handle);
  if (!data) return;
  if (std::holds_alternative<props::TreePatch::Reload>(patch)) {
    rebuild(data);
  } else if (const auto* expanded = std::get_if<props::TreePatch::SetExpanded>(&patch)) {
    // Done on a later turn. The key is copied and its row is looked up only then, since rows may
    // have come or gone in between, and an item without a row by that time is passed over.
    post_job([link = Link(data), key = expanded->item, open = expanded->expanded] {
      if (const auto data = link.lock()) {
        vesk_process::ffi_guard::contain([&] {
          const bool was_quiet = std::exchange(data->quiet, true);
          if (const auto position = position_of_key(*data, key)) {
            if (GtkTreeListRow* row = row_at(*data, *position)) {
              gtk_tree_list_row_set_expanded(row, open);
              g_object_unref(row);
            }
          }
          // A restored flag lets the user's next click on an arrow be reported again.
          data->quiet = was_quiet;
        });
      }
      pump_tree_events();
    });
  } else if (const auto* select = std::get_if<props::TreePatch::Select>(&patch)) {
    // Select is applied at once, under quiet, so the node does not get its own choice back as an
    // event.
    const bool was_quiet = std::exchange(data->quiet, true);
    if (GTK_IS_SINGLE_SELECTION(data->selection)) {
      // A single selection ignores unselect_all (GTK 4.8): it is given its row (that of the last
      // key found), or no row.
      guint chosen = GTK_INVALID_LIST_POSITION;
      for (const std::uint64_t key : select->items) {
        if (const auto position = position_of_key(*data, key)) chosen = *position;
      }
      gtk_single_selection_set_selected(GTK_SINGLE_SELECTION(data->selection), chosen);
    } else {
      gtk_selection_model_unselect_all(data->selection);
      bool first = true;
      for (const std::uint64_t key : select->items) {
        const auto position = position_of_key(*data, key);
        if (!position) continue;
        // The first row found replaces the selection and later ones add to it if several may be
        // selected. For keys 5, 9 and 7 where 9 has no row, row 5 is selected alone and then 7
        // joins it.
        gtk_selection_model_select_item(data->selection, *position, first || !data->multiple);
        first = false;
      }
    }
    data->quiet = was_quiet;
  } else if (const auto* reveal = std::get_if<props::TreePatch::Reveal>(&patch)) {
    post_job([link = Link(data), key = reveal->item] {
      const auto data = link.lock();
      if (!data) return;
      // Items under collapsed parents have no row to scroll to; their parents are not opened for
      // it.
      if (const auto position = position_of_key(*data, key)) {
        gtk_widget_activate_action(data->view, "list.scroll-to-item", "u", *position);
      }
    });
  }
  if (patch.realises_rows()) post_realize_visible(data);
}

void forget_tree(GtkWidget* handle) {
  // Gives up the table's hold on the outline. Jobs and handlers that come after it find their link
  // empty and do nothing.
  trees().erase(handle);
}

// Gives out a borrowed pointer, null when the handle is no outline. The object is made if the key
// is new, even for a key that the source does not have.
GObject* intern(GtkWidget* handle, std::uint64_t key) {
  const auto data = data_of(handle);
  return data ? intern_in(*data, key) : nullptr;
}

std::optional<std::uint64_t> key_of_item(GObject* item) {
  // Checks the type before the cast, so null and foreign objects give none instead of a key read
  // from the wrong memory.
  if (item == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(item, vesk_tree_item_get_type())) {
    return std::nullopt;
  }
  return reinterpret_cast<VeskTreeItem*>(item)->key;
}

// Counts the cells GTK has set up and not yet torn down, with those waiting for reuse among them,
// so it can exceed the number of rows in view.
std::size_t tree_cells_kept(GtkWidget* handle) {
  const auto data = data_of(handle);
  return data ? data->cells.size() : 0;
}

// The keys from top to bottom as shown: the children of an expanded row follow it, and those of a
// collapsed one are left out.
std::vector<std::uint64_t> tree_rows(GtkWidget* handle) {
  std::vector<std::uint64_t> keys;
  const auto data = data_of(handle);
  if (!data) return keys;
  const guint n = g_list_model_get_n_items(G_LIST_MODEL(data->rows));
  for (guint i = 0; i < n; ++i) {
    GtkTreeListRow* row = row_at(*data, i);
    if (const auto key = row_key(row)) keys.push_back(*key);
    if (row != nullptr) g_object_unref(row);
  }
  return keys;
}

// The pointer is borrowed; a caller that keeps it must take its own reference.
GtkSelectionModel* tree_selection(GtkWidget* handle) {
  const auto data = data_of(handle);
  return data ? data->selection : nullptr;
}

bool tree_drag_allowed(GtkWidget* handle) {
  const auto data = data_of(handle);
  // Reordering depends on the attached source having moves, so it can change when another source
  // is attached.
  return data && data->source && data->source->moves.has_value();
}

// Turns a place in the flat list of rows into a place in the tree: a parent and an index. Motion
// and drop both come through here, so what is judged while dragging and what is done at the end
// are worked out alike.
std::optional<TreeDrop> tree_drop_proposal(GtkWidget* handle, std::string_view payload,
                                           std::uint64_t row, bool onto) {
  const auto data = data_of(handle);
  if (!data || !tree_drag_allowed(handle)) return std::nullopt;
  const auto item = parse_row_number(payload);
  if (!item) return std::nullopt;
  const vesk_spec::TreeSource source = *data->source;
  const guint n = g_list_model_get_n_items(G_LIST_MODEL(data->rows));
  if (row >= n) {
    // Past the last row: the end of the top level.
    const std::uint64_t count = source.child_count ? source.child_count(std::nullopt) : 0;
    return TreeDrop{*item, std::nullopt, count};
  }
  GtkTreeListRow* target = row_at(*data, static_cast<guint>(row));
  if (target == nullptr) return std::nullopt;
  const auto key = row_key(target);
  std::optional<std::uint64_t> parent;
  // A top-level row has no parent row; parent then stays empty, which is how the source is asked
  // for the top level.
  if (GtkTreeListRow* up = gtk_tree_list_row_get_parent(target)) {
    parent = row_key(up);
    g_object_unref(up);
  }
  g_object_unref(target);
  if (!key) return std::nullopt;
  // No index is given for a drop onto a row: the item becomes a child of that row, and where among
  // its children is left to the source.
  if (onto) return TreeDrop{*item, *key, std::nullopt};
  // Before the row: its index among its parent's children.
  const std::uint64_t count = source.child_count ? source.child_count(parent) : 0;
  // With children 20, 21 and 22 under 7, a drop before 21 gives parent 7 and index 1. The index
  // counts the children as they stand before the move, the dragged one included.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (source.child && source.child(parent, i) == *key) return TreeDrop{*item, parent, i};
  }
  return std::nullopt;
}

bool tree_accept_drop(GtkWidget* handle, std::string_view payload, std::uint64_t row, bool onto) {
  // The proposal is worked out anew from the rows as they are now, since they may have changed
  // after the last motion. Having one also means that the source and its moves are there for the
  // reads below.
  const auto proposal = tree_drop_proposal(handle, payload, row, onto);
  if (!proposal) return false;
  const auto data = data_of(handle);
  // Copied because carrying out the move may well lead to a reload or another source while the
  // function is still running.
  const vesk_spec::TreeMoves moves = *data->source->moves;
  return moves.drop(proposal->item, proposal->parent, proposal->index);
}

// The outline's row menu: the source's menu for the row's key.
bool tree_row_menu(GtkWidget* hit, Point point) {
  GtkWidget* cell = cell_near(hit, cell_link_quark());
  if (cell == nullptr) return false;
  const auto data =
      static_cast<Link*>(g_object_get_qdata(G_OBJECT(cell), cell_link_quark()))->lock();
  if (!data || !data->source || !data->source->menu || !data->bound.contains(cell)) return false;
  const auto key = cell_key(cell);
  if (!key) return false;
  const vesk_spec::TreeSource source = *data->source;
  const std::vector<vesk_spec::MenuItem> items = source.menu(*key);
  // An empty menu counts as handled: the row has nothing to offer, and no other menu takes its
  // place.
  if (items.empty()) return true;
  GMenu* menu = build_menu(items, nullptr);
  // The point is brought from the widget that was hit into the cell's coordinates; if that cannot
  // be done, the menu opens at the cell's corner.
  input::show_menu_model(cell, input::translate(hit, cell, point).value_or(Point{}),
                         G_MENU_MODEL(menu), nullptr, nullptr);
  g_object_unref(menu);
  return true;
}

}  // namespace vesk_toolkit_gtk::list
