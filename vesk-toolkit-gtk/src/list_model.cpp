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

SpliceRows SpliceRows::identity(std::uint64_t n) {
  // Ids 0 to n-1 stand for the rows as they are now, held as one run, and next_id starts at n so
  // that a row inserted later gets an id no present row has.
  SpliceRows rows;
  if (n > 0) rows.runs.push_back(Run{0, n});
  rows.shown = n;
  rows.next_id = n;
  return rows;
}

// Returns the index of the run that begins exactly at `row`, cutting a run in two when the row
// falls inside it: with one run of ids 0 to 4, row 2 leaves {0, 2} and {2, 3} and returns 1. A row
// at or past the end returns runs.size(), which is where an append inserts. The cut makes starts_
// stale, so the callers clear starts_current_.
std::size_t SpliceRows::split_at(std::uint64_t row) {
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::uint64_t length = runs[i].length;
    if (row < start + length) {
      const std::uint64_t offset = row - start;
      if (offset == 0) return i;
      const Run tail{runs[i].first + offset, length - offset};
      runs[i].length = offset;
      runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
      return i + 1;
    }
    start += length;
  }
  return runs.size();
}

void SpliceRows::insert_id(std::uint64_t row, std::uint64_t id) {
  const std::size_t at = split_at(row);
  runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at), Run{id, 1});
  ++shown;
  starts_current_ = false;
}

// Needs `row` < shown, which apply() checks; otherwise split_at() would give an index past the
// last run. After the split the row is the first id of its run, so dropping it only moves the
// run's start or erases a run of one.
std::uint64_t SpliceRows::remove_row(std::uint64_t row) {
  const std::size_t at = split_at(row);
  Run& run = runs[at];
  const std::uint64_t id = run.first;
  if (run.length == 1) {
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(at));
  } else {
    ++run.first;
    --run.length;
  }
  --shown;
  starts_current_ = false;
  return id;
}

// Edits that point outside the shown rows are ignored, and an ignored insert uses up no id. Insert
// accepts row == shown, which appends; remove and move need an existing row.
void SpliceRows::apply(const RowDelta& edit) {
  if (const auto* insert = std::get_if<RowDelta::Insert>(&edit)) {
    if (insert->row > shown) return;
    insert_id(insert->row, next_id++);
  } else if (const auto* remove = std::get_if<RowDelta::Remove>(&edit)) {
    if (remove->row >= shown) return;
    remove_row(remove->row);
  } else if (const auto* move = std::get_if<RowDelta::Move>(&edit)) {
    if (move->from >= shown || move->to >= shown) return;
    // The removal runs first, so `to` counts rows without the moved one: moving 0 to 2 in [0, 1,
    // 2] gives [1, 2] and then [1, 2, 0]. The row keeps its id, so its entry still finds it.
    insert_id(move->to, remove_row(move->from));
  }
}

// The result still shows the n old rows, while `entries` gives for each id its row after all the
// edits, or none if an edit removed it. For n = 3, removing row 1 and then inserting at 0 leaves
// the working ids [3, 0, 2], so entries are 0→1, 1→none, 2→2, 3→0. Applying the same edits in the
// same order to the result hands out the same new ids, since both count from n.
SpliceRows SpliceRows::make(std::uint64_t n, std::span<const RowDelta> edits) {
  SpliceRows working = identity(n);
  for (const RowDelta& edit : edits) working.apply(edit);
  SpliceRows map = identity(n);
  map.entries.assign(working.next_id, std::nullopt);
  std::uint64_t position = 0;
  for (const Run& run : working.runs) {
    for (std::uint64_t k = 0; k < run.length; ++k) map.entries[run.first + k] = position++;
  }
  return map;
}

std::optional<std::uint64_t> SpliceRows::source_row(std::uint64_t shown_row) const {
  if (shown_row >= shown) return std::nullopt;
  // The start row of each run is cached and rebuilt at the first lookup after a change, so a
  // series of lookups between edits costs one pass and then a binary search each.
  if (!starts_current_) {
    starts_.resize(runs.size());
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      starts_[i] = start;
      start += runs[i].length;
    }
    starts_current_ = true;
  }
  // The run wanted is the one before the first that starts past shown_row. With runs {0, 2} and
  // {5, 3} the starts are 0 and 2, so shown row 3 falls in the second run and has id 5 + 1 = 6.
  // The first start is 0, so stepping back one never leaves the array.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), shown_row);
  const std::size_t at = static_cast<std::size_t>(after - starts_.begin()) - 1;
  const std::uint64_t id = runs[at].first + (shown_row - starts_[at]);
  if (id >= entries.size()) return std::nullopt;
  return entries[id];
}

std::vector<std::uint64_t> SpliceRows::display() const {
  std::vector<std::uint64_t> ids;
  ids.reserve(shown);
  for (const Run& run : runs) {
    for (std::uint64_t k = 0; k < run.length; ++k) ids.push_back(run.first + k);
  }
  return ids;
}

// ---- Reordering ----

std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> permutation_moves(
    std::span<const std::uint64_t> old_keys, std::span<const std::uint64_t> new_keys) {
  // The pairs are (from, to) moves to be made in order, each counted in the list as the earlier
  // moves left it. Old [1, 2, 3] and new [3, 1, 2] give the single move (2, 0). Equal lists give
  // an empty vector; none means that the new keys are not a reordering of the old.
  if (old_keys.size() != new_keys.size()) return std::nullopt;
  std::vector<std::uint64_t> working(old_keys.begin(), old_keys.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moves;
  const std::size_t n = working.size();
  for (std::size_t p = 0; p < n; ++p) {
    // Everything before p already matches new_keys, so the search looks only after p and each move
    // goes towards the front. A repeated key is thus matched once per occurrence.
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

// Takes digits with at most one leading plus, which from_chars would not accept: "+12" gives 12,
// while "+", "-1", "1 " and a number too large for 64 bits give none.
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

// Climbs from the hit widget and, at each level, looks at the widget itself, its children and
// their children, so a hit on the space around a cell can still find one. The first marked widget
// in child order wins, whatever its distance from the pointer, and null means no ancestor's
// surroundings held one.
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

namespace vesk_toolkit_gtk::list::detail {

// The items of the row model in blocks of a few hundred rows, so that an insert or a remove
// shifts at most one block rather than every row after it. Most entries stay null: GTK asks
// only for the rows it shows. The block of the last row found is remembered, since GTK and the
// splices ask for rows near each other.
class RowItems {
 public:
  std::size_t size() const { return size_; }

  // Needs row < size(). The reference points into a block's vector, so it must not be kept across
  // an insert, erase, append or assign.
  GObject*& at(std::size_t row) {
    const std::size_t block = find(row);
    return blocks_[block][row - cursor_start_];
  }

  void insert(std::size_t row, GObject* item) {
    std::size_t block = 0;
    if (row == size_) {
      // A row at the very end joins the last block.
      if (blocks_.empty()) blocks_.emplace_back();
      block = blocks_.size() - 1;
      cursor_ = block;
      // find() takes only existing rows, so the cursor is set by hand: the last block starts at
      // the old size less its own entries, before size_ grows.
      cursor_start_ = size_ - blocks_[block].size();
    } else {
      block = find(row);
    }
    auto& entries = blocks_[block];
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(row - cursor_start_), item);
    ++size_;
    // A block that reaches 512 entries is cut into two of 256. The cursor stays on the front half,
    // whose first row has not changed.
    if (entries.size() >= 2 * kBlock) {
      std::vector<GObject*> tail(entries.begin() + kBlock, entries.end());
      entries.resize(kBlock);
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(tail));
    }
  }

  // Hands the pointer back without releasing it: the caller takes over the reference the entry
  // held, if the item was made.
  GObject* erase(std::size_t row) {
    const std::size_t block = find(row);
    auto& entries = blocks_[block];
    const auto at = entries.begin() + static_cast<std::ptrdiff_t>(row - cursor_start_);
    GObject* item = *at;
    entries.erase(at);
    --size_;
    // The emptied block may have been the last, which would leave the cursor past the end; block 0
    // starting at row 0 is right for whatever remains.
    if (entries.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(block));
      cursor_ = 0;
      cursor_start_ = 0;
    }
    return item;
  }

  // `count` more rows at the end, none made yet.
  void append(std::size_t count) {
    if (count == 0) return;
    if (blocks_.empty()) blocks_.emplace_back();
    auto& last = blocks_.back();
    // The last block may hold more than 256 entries after inserts, and the unsigned subtraction
    // would then wrap around. With 200 entries in it, 400 new rows top it up by 56 and add blocks
    // of 256 and 88.
    const std::size_t topped = std::min(count, kBlock > last.size() ? kBlock - last.size() : 0);
    last.resize(last.size() + topped, nullptr);
    for (std::size_t start = topped; start < count; start += kBlock) {
      blocks_.emplace_back(std::min(kBlock, count - start), nullptr);
    }
    size_ += count;
  }

  // `count` rows, none made yet.
  void assign(std::size_t count) {
    blocks_.clear();
    for (std::size_t start = 0; start < count; start += kBlock) {
      blocks_.emplace_back(std::min(kBlock, count - start), nullptr);
    }
    size_ = count;
    cursor_ = 0;
    cursor_start_ = 0;
  }

  template <typename F>
  void each(F&& visit) const {
    // Visits the null entries of rows not yet made too, so a visitor must check for them.
    for (const auto& entries : blocks_) {
      for (GObject* item : entries) visit(item);
    }
  }

 private:
  static constexpr std::size_t kBlock = 256;

  // The block holding `row` (< size); leaves the cursor on it.
  std::size_t find(std::size_t row) {
    // Walks block by block from the last position. Inserts and erases change only the cursor's
    // block or those after it, so cursor_start_ stays right without recounting. With full blocks,
    // row 300 is entry 44 of block 1, which starts at 256.
    while (row < cursor_start_) {
      --cursor_;
      cursor_start_ -= blocks_[cursor_].size();
    }
    while (row >= cursor_start_ + blocks_[cursor_].size()) {
      cursor_start_ += blocks_[cursor_].size();
      ++cursor_;
    }
    return cursor_;
  }

  std::vector<std::vector<GObject*>> blocks_;
  std::size_t size_ = 0;
  std::size_t cursor_ = 0;        // a block
  std::size_t cursor_start_ = 0;  // the row its first entry stands for
};

}  // namespace vesk_toolkit_gtk::list::detail

extern "C" {

typedef struct _VeskRowModel {
  GObject parent_instance;
  vesk_toolkit_gtk::list::detail::RowItems* rows;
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

// The first request makes the item and leaves its reference in the entry; the caller gets a
// further one of its own. Later requests return the same object, and a position past the end gives
// null, as GListModel requires.
static gpointer vesk_row_model_item(GListModel* model, guint position) {
  auto& rows = *reinterpret_cast<VeskRowModel*>(model)->rows;
  if (position >= rows.size()) return nullptr;
  GObject*& item = rows.at(position);
  if (item == nullptr) item = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  return g_object_ref(item);
}

static void vesk_row_model_list_init(GListModelInterface* iface) {
  iface->get_item_type = vesk_row_model_item_type;
  iface->get_n_items = vesk_row_model_n_items;
  iface->get_item = vesk_row_model_item;
}

static void vesk_row_model_finalize(GObject* object) {
  auto* model = reinterpret_cast<VeskRowModel*>(object);
  // Releases the model's own reference to each item made; the parent's finalize runs last.
  model->rows->each([](GObject* row) {
    if (row != nullptr) g_object_unref(row);
  });
  delete model->rows;
  G_OBJECT_CLASS(vesk_row_model_parent_class)->finalize(object);
}

// GObject allocates the instance without running C++ constructors, so RowItems is held by pointer
// and made here.
static void vesk_row_model_init(VeskRowModel* model) {
  model->rows = new vesk_toolkit_gtk::list::detail::RowItems();
}

static void vesk_row_model_class_init(VeskRowModelClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = vesk_row_model_finalize;
}

}  // extern "C"

namespace vesk_toolkit_gtk::list {

namespace {

detail::RowItems& rows_of(GListModel* model) {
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
  // The entries hold the model's references, so they are released before assign() drops the
  // pointers. The signal comes last, since its handlers read the new count and rows.
  rows.each([](GObject* row) {
    if (row != nullptr) g_object_unref(row);
  });
  rows.assign(count);
  g_list_model_items_changed(model, 0, old, count);
}

void row_model_append(GListModel* model, guint count) {
  auto& rows = rows_of(model);
  const guint old = static_cast<guint>(rows.size());
  rows.append(count);
  if (count > 0) g_list_model_items_changed(model, old, 0, count);
}

void row_model_insert(GListModel* model, guint at) {
  auto& rows = rows_of(model);
  if (at > rows.size()) return;
  rows.insert(at, nullptr);
  g_list_model_items_changed(model, at, 0, 1);
}

void row_model_remove(GListModel* model, guint at) {
  auto& rows = rows_of(model);
  if (at >= rows.size()) return;
  GObject* row = rows.erase(at);
  g_list_model_items_changed(model, at, 1, 0);
  // Released only after the signal, so the item outlives the handlers that react to its removal.
  if (row != nullptr) g_object_unref(row);
}

void row_model_move(GListModel* model, guint from, guint to) {
  auto& rows = rows_of(model);
  if (from >= rows.size() || to >= rows.size() || from == to) return;
  // GTK 4.8 has no move: the row leaves and comes back, keeping its item.
  GObject* row = rows.erase(from);
  // Sent while the model is one row short, so that a handler asking for the count finds it in step
  // with the removal. The item's reference stays with `row` until it is inserted again.
  g_list_model_items_changed(model, from, 1, 0);
  auto& again = rows_of(model);
  again.insert(std::min<std::size_t>(to, again.size()), row);
  g_list_model_items_changed(model, to, 0, 1);
}

// Neither makes an item nor adds a reference: null means the row is out of range or its item was
// not asked for yet.
GObject* row_model_peek(GListModel* model, guint row) {
  auto& rows = rows_of(model);
  return row < rows.size() ? rows.at(row) : nullptr;
}

}  // namespace vesk_toolkit_gtk::list
