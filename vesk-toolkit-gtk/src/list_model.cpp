// The row model of the native list (a GListModel of shown rows whose items are kept once made:
// GTK asks for each row's item more than once), the row map used while the list lags behind its
// source, the permutation of a pure reordering, and the drag texts of rows.
#include <algorithm>
#include <charconv>
#include <limits>

#include "list_internal.hpp"
#include "vesk_process/storage.hpp"

namespace vesk_toolkit_gtk::list {

// ---- The row map ----

void SpliceRows::apply(const RowDelta& edit) {
  const std::uint64_t length = display.size();
  if (const auto* insert = std::get_if<RowDelta::Insert>(&edit)) {
    if (insert->row > length) return;
    display.insert(display.begin() + static_cast<std::ptrdiff_t>(insert->row), next_id++);
  } else if (const auto* remove = std::get_if<RowDelta::Remove>(&edit)) {
    if (remove->row >= length) return;
    display.erase(display.begin() + static_cast<std::ptrdiff_t>(remove->row));
  } else if (const auto* move = std::get_if<RowDelta::Move>(&edit)) {
    if (move->from >= length || move->to >= length) return;
    const std::uint64_t id = display[move->from];
    display.erase(display.begin() + static_cast<std::ptrdiff_t>(move->from));
    display.insert(display.begin() + static_cast<std::ptrdiff_t>(move->to), id);
  }
}

SpliceRows SpliceRows::make(std::uint64_t n, std::span<const RowDelta> edits) {
  SpliceRows working;
  working.display.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) working.display[i] = i;
  working.next_id = n;
  for (const RowDelta& edit : edits) working.apply(edit);
  SpliceRows map;
  map.entries.assign(working.next_id, std::nullopt);
  for (std::uint64_t p = 0; p < working.display.size(); ++p) {
    map.entries[working.display[p]] = p;
  }
  map.display.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) map.display[i] = i;
  map.next_id = n;
  return map;
}

std::optional<std::uint64_t> SpliceRows::source_row(std::uint64_t shown_row) const {
  if (shown_row >= display.size()) return std::nullopt;
  const std::uint64_t id = display[shown_row];
  if (id >= entries.size()) return std::nullopt;
  return entries[id];
}

// ---- Reordering ----

std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> permutation_moves(
    std::span<const std::uint64_t> old_keys, std::span<const std::uint64_t> new_keys) {
  if (old_keys.size() != new_keys.size()) return std::nullopt;
  std::vector<std::uint64_t> working(old_keys.begin(), old_keys.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moves;
  const std::size_t n = working.size();
  for (std::size_t p = 0; p < n; ++p) {
    if (working[p] == new_keys[p]) continue;
    if (p + 1 == n) return std::nullopt;
    const auto found =
        std::find(working.begin() + static_cast<std::ptrdiff_t>(p) + 1, working.end(), new_keys[p]);
    if (found == working.end()) return std::nullopt;
    const std::size_t q = static_cast<std::size_t>(found - working.begin());
    moves.emplace_back(q, p);
    const std::uint64_t key = working[q];
    working.erase(found);
    working.insert(working.begin() + static_cast<std::ptrdiff_t>(p), key);
  }
  return moves;
}

std::optional<std::uint64_t> parse_row_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

GtkWidget* cell_near(GtkWidget* hit, GQuark quark) {
  auto marked = [quark](GtkWidget* widget) {
    return g_object_get_qdata(G_OBJECT(widget), quark) != nullptr;
  };
  for (GtkWidget* at = hit; at != nullptr; at = gtk_widget_get_parent(at)) {
    if (marked(at)) return at;
    for (GtkWidget* child = gtk_widget_get_first_child(at); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
      if (marked(child)) return child;
      for (GtkWidget* grandchild = gtk_widget_get_first_child(child); grandchild != nullptr;
           grandchild = gtk_widget_get_next_sibling(grandchild)) {
        if (marked(grandchild)) return grandchild;
      }
    }
  }
  return nullptr;
}

std::string row_drag_type() {
  return std::string(vesk_process::storage::bundle_identifier()) + ".vesk.row";
}

std::string tree_drag_type() {
  return std::string(vesk_process::storage::bundle_identifier()) + ".vesk.tree.node";
}

}  // namespace vesk_toolkit_gtk::list

// ---- The GListModel ----

extern "C" {

typedef struct _VeskRowModel {
  GObject parent_instance;
  std::vector<GObject*>* rows;  // null until asked for
} VeskRowModel;

typedef struct _VeskRowModelClass {
  GObjectClass parent_class;
} VeskRowModelClass;

static void vesk_row_model_list_init(GListModelInterface* iface);

G_DEFINE_TYPE_WITH_CODE(VeskRowModel, vesk_row_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, vesk_row_model_list_init))

static GType vesk_row_model_item_type(GListModel*) {
  return G_TYPE_OBJECT;
}

static guint vesk_row_model_n_items(GListModel* model) {
  return static_cast<guint>(reinterpret_cast<VeskRowModel*>(model)->rows->size());
}

static gpointer vesk_row_model_item(GListModel* model, guint position) {
  auto& rows = *reinterpret_cast<VeskRowModel*>(model)->rows;
  if (position >= rows.size()) return nullptr;
  if (rows[position] == nullptr) rows[position] = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  return g_object_ref(rows[position]);
}

static void vesk_row_model_list_init(GListModelInterface* iface) {
  iface->get_item_type = vesk_row_model_item_type;
  iface->get_n_items = vesk_row_model_n_items;
  iface->get_item = vesk_row_model_item;
}

static void vesk_row_model_finalize(GObject* object) {
  auto* model = reinterpret_cast<VeskRowModel*>(object);
  for (GObject* row : *model->rows) {
    if (row != nullptr) g_object_unref(row);
  }
  delete model->rows;
  G_OBJECT_CLASS(vesk_row_model_parent_class)->finalize(object);
}

static void vesk_row_model_init(VeskRowModel* model) {
  model->rows = new std::vector<GObject*>();
}

static void vesk_row_model_class_init(VeskRowModelClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vesk_row_model_finalize;
}

}  // extern "C"

namespace vesk_toolkit_gtk::list {

namespace {

std::vector<GObject*>& rows_of(GListModel* model) {
  return *reinterpret_cast<VeskRowModel*>(model)->rows;
}

}  // namespace

GListModel* row_model_new() {
  return G_LIST_MODEL(g_object_new(vesk_row_model_get_type(), nullptr));
}

guint row_model_count(GListModel* model) {
  return static_cast<guint>(rows_of(model).size());
}

void row_model_reset(GListModel* model, guint count) {
  auto& rows = rows_of(model);
  const guint old = static_cast<guint>(rows.size());
  for (GObject* row : rows) {
    if (row != nullptr) g_object_unref(row);
  }
  rows.assign(count, nullptr);
  g_list_model_items_changed(model, 0, old, count);
}

void row_model_insert(GListModel* model, guint at) {
  auto& rows = rows_of(model);
  if (at > rows.size()) return;
  rows.insert(rows.begin() + at, nullptr);
  g_list_model_items_changed(model, at, 0, 1);
}

void row_model_remove(GListModel* model, guint at) {
  auto& rows = rows_of(model);
  if (at >= rows.size()) return;
  GObject* row = rows[at];
  rows.erase(rows.begin() + at);
  g_list_model_items_changed(model, at, 1, 0);
  if (row != nullptr) g_object_unref(row);
}

void row_model_move(GListModel* model, guint from, guint to) {
  auto& rows = rows_of(model);
  if (from >= rows.size() || to >= rows.size() || from == to) return;
  // GTK 4.8 has no move: the row leaves and comes back, keeping its item.
  GObject* row = rows[from];
  rows.erase(rows.begin() + from);
  g_list_model_items_changed(model, from, 1, 0);
  auto& again = rows_of(model);
  again.insert(again.begin() + std::min<std::size_t>(to, again.size()), row);
  g_list_model_items_changed(model, to, 0, 1);
}

GObject* row_model_peek(GListModel* model, guint row) {
  auto& rows = rows_of(model);
  return row < rows.size() ? rows[row] : nullptr;
}

}  // namespace vesk_toolkit_gtk::list
