// Status items and the launcher entry on the test's private session bus, with a stand-in
// StatusNotifierWatcher on a second connection: items register and update only on change, menus
// and clicks reach the framework, menu items carry their images, marks and shortcuts as a desktop
// reads them, items show their symbols, the badge and progress reach the launcher.
#include <vesk_core/menu.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "app_support.hpp"
#include "paintables_internal.hpp"
#include "resource_roots.hpp"
#include "status_internal.hpp"
#include "vesk_spec/status_item.hpp"

namespace vesk_toolkit_gtk {
namespace {

using vesk_spec::MenuItem;
using vesk_spec::StatusItemSpec;

// One signal as the peer received it. `parameters` is a reference of its own, or null; copying the
// struct does not add another, and the fixture's destructor drops it.
struct Signal {
  std::string path;
  std::string name;
  GVariant* parameters = nullptr;
};

// Plays the desktop's part. `peer` exports the watcher, the toolkit registers its items there, and
// the handler keeps the caller's bus name in `owner`, to which call() sends its requests. Signals
// are gathered in `signals` as they arrive. The callbacks run from the main loop, so a test sees
// nothing new until it pumps or waits.
class StatusTest : public AppTest {
 protected:
  // The items, the launcher entry and the watcher go with the test: the next one finds the
  // back end showing nothing and the watcher's name free.
  ~StatusTest() override {
    // The toolkit's state is cleared while the watcher still stands, and the peer is taken down
    // after that.
    toolkit.set_status_items(std::span<const StatusItemSpec>());
    toolkit.set_app_badge(vesk_spec::AppBadge::Count{0});
    toolkit.set_app_progress(std::nullopt);
    toolkit.set_dock_menu(std::span<const MenuItem>());
    if (peer != nullptr) {
      // An id of 0 means SetUp stopped before that step, as its assertions return early. The
      // callbacks hold a pointer to this object, so they are detached before the connection closes
      // and before the last pump.
      if (name_owner != 0) g_bus_unown_name(name_owner);
      if (subscription != 0) g_dbus_connection_signal_unsubscribe(peer, subscription);
      if (registration != 0) g_dbus_connection_unregister_object(peer, registration);
      g_dbus_connection_close_sync(peer, nullptr, nullptr);
      g_object_unref(peer);
    }
    for (const Signal& signal : signals) {
      if (signal.parameters != nullptr) g_variant_unref(signal.parameters);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    for (GVariant* props : kept) g_variant_unref(props);
    testing::pump();
  }

  void SetUp() override {
    AppTest::SetUp();
    GError* error = nullptr;
    // A connection of its own, not the process's shared one, so it has its own bus name and can be
    // closed at the end. The message bus flag makes GDBus introduce itself to the bus, which is
    // how it gets that name.
    peer = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(peer, nullptr) << (error ? error->message : "");
    static const char* xml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
 </interface></node>)xml";
    node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<StatusTest*>(data);
          const gchar* path = nullptr;
          // "&s" lends a pointer into `parameters`, valid only during this call; storing it as a
          // std::string makes the copy.
          g_variant_get(parameters, "(&s)", &path);
          // The sender is the unique bus name of the toolkit's connection. Without it call() has
          // no destination, so a test must let one item register first.
          self->owner = sender;
          self->registered.push_back(path);
          // The invocation must be answered even though the method returns nothing, or the caller
          // would wait until its timeout. This call also takes over the invocation.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    registration = g_dbus_connection_register_object(
        peer, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, nullptr);
    // No sender, interface, member or path is given, so signals from any connection come in and
    // the callback sorts them.
    subscription = g_dbus_connection_signal_subscribe(
        peer, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
           const gchar* name, GVariant* parameters, gpointer data) {
          // Only the items', menus' and launcher's signals count: the bus's own (a name taken,
          // a connection come or gone) and the application's (its actions changed) come
          // whenever they are sent.
          static constexpr const char* kCounted[] = {"org.kde.StatusNotifierItem",
                                                     "com.canonical.dbusmenu",
                                                     "com.canonical.Unity.LauncherEntry"};
          if (std::none_of(std::begin(kCounted), std::end(kCounted), [&](const char* counted) {
                return g_strcmp0(interface, counted) == 0;
              })) {
            return;
          }
          // The variant is only lent to the callback, so a reference is taken to read it later in
          // the test.
          static_cast<StatusTest*>(data)->signals.push_back(
              {path, name, parameters ? g_variant_ref(parameters) : nullptr});
        },
        this, nullptr);
    // The name is claimed last, so the object and the subscription are already in place when a
    // client sees the watcher appear.
    bool owned = false;
    name_owner = g_bus_own_name_on_connection(
        peer, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; },
        nullptr, &owned, nullptr);
    ASSERT_TRUE(testing::pump_until([&] { return owned; }));
  }

  // Counts over all paths and since SetUp, not since the last look, so tests compare with running
  // totals.
  std::size_t named(const std::string& name) const {
    return static_cast<std::size_t>(std::count_if(signals.begin(), signals.end(),
                                                  [&](const Signal& s) { return s.name == name; }));
  }

  // Calls a method of the toolkit's connection and waits for the answer (null for an error).
  GVariant* call(const std::string& path, const char* interface, const char* method,
                 GVariant* parameters) {
    // The toolkit answers from this same main loop, so a synchronous call would block the very
    // code that has to reply. The call is sent asynchronously and the loop is pumped until the
    // callback fills `reply`, which lives on this stack frame. The caller owns the returned
    // variant.
    struct Reply {
      GVariant* value = nullptr;
      bool done = false;
    } reply;
    g_dbus_connection_call(
        peer, owner.c_str(), path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Reply*>(data);
          r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          r->done = true;
        },
        &reply);
    EXPECT_TRUE(testing::pump_until([&] { return reply.done; }));
    return reply.value;
  }

  // Reads one property of a status item. Get wraps its answer in "(v)"; the inner value is taken
  // out with its own reference, so the reply can go and the caller drops the value. Null means the
  // call failed, for instance because the path is no longer exported.
  GVariant* property(const std::string& path, const char* name) {
    GVariant* reply = call(path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  // The properties of every item of the menu at `path` by its number, as GetLayout gives them
  // (owned by the test; dropped with it).
  std::map<int, GVariant*> menu_items(const std::string& path) {
    // Parent 0 is the menu's root, depth -1 asks for all levels, and an empty list of names asks
    // for every property.
    const gchar* all[] = {nullptr};
    GVariant* reply =
        call(path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, all));
    std::map<int, GVariant*> items;
    if (reply == nullptr) return items;
    // Child 0 of the reply is the layout's revision; child 1 is the root node.
    GVariant* root = g_variant_get_child_value(reply, 1);
    collect(root, items);
    g_variant_unref(root);
    g_variant_unref(reply);
    return items;
  }

  // Walks one node "(ia{sv}av)": its number, its properties and its children, each child boxed in
  // a variant. The root enters the map as well, under 0.
  void collect(GVariant* node, std::map<int, GVariant*>& items) {
    gint32 id = 0;
    g_variant_get_child(node, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(node, 1);
    // `kept` holds the reference and the map only borrows it, so the values outlive the reply and
    // stay readable until the fixture goes.
    kept.push_back(props);
    items[id] = props;
    GVariant* children = g_variant_get_child_value(node, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      collect(child, items);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
  }

  // A value as GVariant prints it ("[['Control', 'q']]"), or "-" for none; the value is dropped.
  static std::string printed(GVariant* value) {
    if (value == nullptr) return "-";
    // FALSE leaves out type annotations, so a string prints with its quotes, as 'Starred', and a
    // number prints bare, as 1.
    gchar* text = g_variant_print(value, FALSE);
    std::string answer(text);
    g_free(text);
    g_variant_unref(value);
    return answer;
  }
  // A property of a menu item, or "-" when the item has none.
  static std::string printed(GVariant* props, const char* key) {
    // The lookup returns a new reference, which the other overload drops; `props` itself is left
    // alone.
    return printed(g_variant_lookup_value(props, key, nullptr));
  }

  // The PNG bytes of an item's "icon-data" decoded, or null.
  static GdkPixbuf* icon_data(GVariant* props) {
    // A value of another type than a byte array counts as missing here.
    GVariant* value = g_variant_lookup_value(props, "icon-data", G_VARIANT_TYPE("ay"));
    if (value == nullptr) return nullptr;
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(value, &size, 1);
    // The stream reads the variant's bytes in place, so the variant is released only after
    // decoding. The caller owns the resulting image.
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes, size, nullptr);
    GdkPixbuf* image = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    g_variant_unref(value);
    return image;
  }

  // How many pixels of the image are drawn (not transparent).
  static int drawn_pixels(GdkPixbuf* image) {
    // -1 fails any "more than" check, so an image without alpha cannot pass as fully drawn.
    if (image == nullptr || !gdk_pixbuf_get_has_alpha(image)) return -1;
    const guint8* pixels = gdk_pixbuf_read_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    int drawn = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
        // Four bytes a pixel with alpha last, and rows are stepped by the stride since they may be
        // padded. With a stride of 64, pixel (2, 1) has its alpha at 64 + 8 + 3 = 75. The limit of
        // 64 out of 255 leaves out faint edge pixels.
        if (pixels[y * stride + x * 4 + 3] > 64) ++drawn;
      }
    }
    return drawn;
  }

  // A sample item whose menu is numbered in depth-first order: 1 is Sync_now, 2 the separator, 3
  // the submenu and 4 the Deep item inside it. Tests use these numbers on the bus.
  static StatusItemSpec item(std::string id, std::uint64_t action = 0) {
    StatusItemSpec spec;
    spec.id = id;
    spec.title = "Title " + id;
    spec.action = action;
    spec.menu = {MenuItem::Item{.title = "Sync_now", .action = 41, .enabled = true},
                 MenuItem::Separator{},
                 MenuItem::Submenu{.title = "More",
                                   .items = {MenuItem::Item{.title = "Deep", .enabled = true}}}};
    return spec;
  }

  GDBusConnection* peer = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  guint subscription = 0;
  guint name_owner = 0;
  // The toolkit's unique bus name, empty until the first registration.
  std::string owner;
  // Object paths in the order they registered. Entries stay when an item is removed.
  std::vector<std::string> registered;
  std::vector<Signal> signals;
  std::vector<GVariant*> kept;  // properties read from menus
};

TEST_F(StatusTest, ItemsRegisterOnceAndChangeOnlyWhatChanged) {
  const std::vector<StatusItemSpec> three = {item("a"), item("b"), item("c")};
  toolkit.set_status_items(three);
  ASSERT_TRUE(testing::pump_until([&] { return registered.size() == 3; }));
  testing::pump();
  // Taken after a pump, so signals from the first registration are already counted and anything
  // above this number comes from the repeated call.
  const std::size_t before = signals.size();
  toolkit.set_status_items(three);
  testing::pump();
  EXPECT_EQ(registered.size(), 3u);
  EXPECT_EQ(signals.size(), before);

  const std::vector<std::string> paths = status_item_paths();
  ASSERT_EQ(paths.size(), 3u);
  toolkit.set_status_items(std::vector<StatusItemSpec>{three[0], three[2]});
  // Dropping the middle item leaves the others at their old paths, so a desktop that holds those
  // paths still finds them.
  EXPECT_EQ(status_item_paths(), (std::vector<std::string>{paths[0], paths[2]}));
  GVariant* id = property(paths[0], "Id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "a");
  g_variant_unref(id);
  EXPECT_EQ(property(paths[1], "Id"), nullptr);  // no longer exported

  StatusItemSpec renamed = three[2];
  renamed.title = "Renamed";
  // Only the third item differs, and a single NewTitle is expected across all items.
  toolkit.set_status_items(std::vector<StatusItemSpec>{three[0], renamed});
  ASSERT_TRUE(testing::pump_until([&] { return named("NewTitle") == 1; }));
  GVariant* title = property(paths[2], "Title");
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(g_variant_get_string(title, nullptr), "Renamed");
  g_variant_unref(title);
}

// Follows both ways in: Activate runs the registered action, and a click in the exported menu
// comes out as a framework event.
TEST_F(StatusTest, ActivateDispatchesTheActionAndTheMenuReachesTheFramework) {
  bool ran = false;
  const std::uint64_t action = vesk_core::menu::register_menu_action([&] { ran = true; });
  toolkit.set_status_items(std::vector<StatusItemSpec>{item("a", action)});
  ASSERT_TRUE(testing::pump_until([&] { return registered.size() == 1; }));
  const std::string path = status_item_paths()[0];
  GVariant* is_menu = property(path, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));
  g_variant_unref(is_menu);

  g_variant_unref(
      call(path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 1, 1)));
  // No extra wait is needed: call() pumped until the answer came, and the action has run by then.
  EXPECT_TRUE(ran);
  g_variant_unref(
      call(path, "org.kde.StatusNotifierItem", "ContextMenu", g_variant_new("(ii)", 1, 1)));
  // The item does not open a menu itself. It answers ContextMenu with this signal, which asks the
  // desktop to show the menu.
  ASSERT_TRUE(testing::pump_until([&] { return named("ItemActivationRequested") == 1; }));

  const std::string menu = status_menu_path("a");
  const gchar* no_names[] = {nullptr};
  GVariant* layout =
      call(menu, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, no_names));
  ASSERT_NE(layout, nullptr);
  gchar* printed = g_variant_print(layout, FALSE);
  const std::string text(printed);
  g_free(printed);
  g_variant_unref(layout);
  // The underscore is doubled because dbusmenu reads a single one as the mark of an access key.
  EXPECT_NE(text.find("'label': <'Sync__now'>"), std::string::npos) << text;
  EXPECT_NE(text.find("(2, {'type': <'separator'>}"), std::string::npos) << text;
  EXPECT_NE(text.find("(4, {'label': <'Deep'>"), std::string::npos) << text;

  // Number 1 is Sync_now, whose action is 41, so exactly one MenuAction{41} must be among the
  // events.
  g_variant_unref(call(menu, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u)));
  EXPECT_EQ(count(vesk_spec::Event(vesk_spec::Event::MenuAction{41})), 1u);
}

// A desktop that shows the menu of a status item or of the launcher entry reads each item's image
// (a theme's symbol by name, any other as PNG bytes of 16 points), check state and shortcut from
// the item's properties.
TEST_F(StatusTest, MenuItemsCarryTheirImagesMarksAndShortcuts) {
  // The drawing is put in the SVG resource root under the name that Icon("status_mark") asks for
  // below.
  const std::filesystem::path mark = testing::kResourceRoots.svg() / "status_mark.svg";
  {
    // The inner scope closes the stream, so the whole drawing is written before a menu refers to
    // it.
    std::ofstream svg(mark);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
           "<circle cx=\"16\" cy=\"16\" r=\"12\" fill=\"#000\"/></svg>";
  }
  using Item = MenuItem::Item;
  vesk_spec::Shortcut every{.key = "Escape", .shift = true, .alt = true, .control = true};
  // Numbers follow the depth-first order again: the separator is 4, Redo 5, the submenu 8 and Deep
  // 9. Redo sets only a role, so its label and shortcut must come from that role.
  const std::vector<MenuItem> menu = {
      Item{.title = "Starred",
           .shortcut = vesk_spec::Shortcut::primary_of("Q"),
           .icon = vesk_spec::Symbol::Star,
           .action = 41,
           .marked = true},
      Item{.title = "Grouped", .icon = vesk_spec::Symbol::Group, .action = 42, .marked = false},
      Item{.title = "Marked", .icon = vesk_spec::Icon("status_mark"), .action = 43},
      MenuItem::Separator{},
      Item{.role = vesk_spec::MenuRole::Redo},
      Item{.title = "Stop", .shortcut = every, .action = 44},
      Item{.title = "Refresh", .shortcut = vesk_spec::Shortcut::primary_of("F5"), .action = 45},
      MenuItem::Submenu{.title = "More",
                        .items = {Item{.title = "Deep",
                                       .shortcut = vesk_spec::Shortcut::primary_of(","),
                                       .icon = vesk_spec::Symbol::Copy}}},
  };
  // What a desktop should read for one item, in the form printed() gives. That is why strings
  // carry inner quotes and numbers do not.
  struct Row {
    int id;
    const char* label;
    const char* icon_name;  // "-" for none
    bool icon_data;
    const char* toggle_type;
    const char* toggle_state;
    const char* shortcut;
  };
  // Items 4 and 8 are left out. A mark set to false still gives a checkmark with state 0, while an
  // item without a mark has neither property. The primary modifier reads as Control, and the
  // `control` flag of Stop reads as Super.
  const Row rows[] = {
      {1, "'Starred'", "'starred-symbolic'", false, "'checkmark'", "1", "[['Control', 'q']]"},
      {2, "'Grouped'", "-", true, "'checkmark'", "0", "-"},
      {3, "'Marked'", "-", true, "-", "-", "-"},
      {5, "'Redo'", "-", false, "-", "-", "[['Control', 'Shift', 'z']]"},
      {6, "'Stop'", "-", false, "-", "-", "[['Alt', 'Shift', 'Super', 'Escape']]"},
      {7, "'Refresh'", "-", false, "-", "-", "-"},  // a key GTK has no accelerator for
      {9, "'Deep'", "'edit-copy-symbolic'", false, "-", "-", "[['Control', 'comma']]"},
  };
  const int pixels = 16 * display_scale();
  // Both menus go through the same rows. A failed ASSERT inside leaves only this lambda, so the
  // test carries on with the next menu.
  const auto check = [&](const std::string& path, const char* menu_name) {
    const std::map<int, GVariant*> items = menu_items(path);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(menu_name) + " item " + row.label);
      const auto found = items.find(row.id);
      ASSERT_NE(found, items.end());
      GVariant* props = found->second;
      EXPECT_EQ(printed(props, "label"), row.label);
      EXPECT_EQ(printed(props, "icon-name"), row.icon_name);
      EXPECT_EQ(printed(props, "toggle-type"), row.toggle_type);
      EXPECT_EQ(printed(props, "toggle-state"), row.toggle_state);
      EXPECT_EQ(printed(props, "shortcut"), row.shortcut);
      GdkPixbuf* image = icon_data(props);
      // Star and Copy have a theme icon and go by name alone; Group does not, so it is sent as
      // drawn bytes like the SVG.
      EXPECT_EQ(image != nullptr, row.icon_data);
      if (image != nullptr) {
        EXPECT_EQ(gdk_pixbuf_get_width(image), pixels);
        EXPECT_EQ(gdk_pixbuf_get_height(image), pixels);
        // At scale 1 the image has 256 pixels, so at least 26 must be visible. A blank image of
        // the right size would fail.
        EXPECT_GT(drawn_pixels(image), pixels * pixels / 10) << "the shape is drawn";
        g_object_unref(image);
      }
    }
  };

  StatusItemSpec spec = item("a");
  spec.menu = menu;
  toolkit.set_status_items(std::vector<StatusItemSpec>{spec});
  // The registration also supplies the bus name that check() needs, for the quicklist as well as
  // for the item's menu.
  ASSERT_TRUE(testing::pump_until([&] { return registered.size() == 1; }));
  check(status_menu_path("a"), "status");
  toolkit.set_dock_menu(menu);
  check(quicklist_path(), "quicklist");
  std::filesystem::remove(mark);

  // One property alone, as a desktop asks for it after a change.
  GVariant* reply = call(status_menu_path("a"), "com.canonical.dbusmenu", "GetProperty",
                         g_variant_new("(is)", 1, "shortcut"));
  ASSERT_NE(reply, nullptr);
  gchar* text = g_variant_print(reply, FALSE);
  // The reply is a tuple of one variant, which GVariant prints with angle brackets and a trailing
  // comma.
  EXPECT_STREQ(text, "(<[['Control', 'q']]>,)");
  g_free(text);
  g_variant_unref(reply);
}

// A status item shows its symbol: by the theme's icon name when the theme has it, else as a
// pixmap of its outline; a raster image comes first.
TEST_F(StatusTest, AnItemShowsItsSymbolByNameOrAsItsOutline) {
  // Inside this test the local hides the fixture's named() counter.
  StatusItemSpec named = item("named");
  named.icon = vesk_spec::Symbol::Star;
  StatusItemSpec outlined = item("outlined");
  outlined.icon = vesk_spec::Symbol::Group;
  StatusItemSpec raster = item("raster");
  raster.icon = vesk_spec::Symbol::Star;
  // One pixel is enough to tell the sources apart: this item has a symbol the theme knows, yet its
  // raster must win.
  raster.image = vesk_spec::StatusImage{.width = 1, .height = 1, .scale = 1};
  raster.image->bytes =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4});
  toolkit.set_status_items(std::vector<StatusItemSpec>{named, outlined, raster});
  ASSERT_TRUE(testing::pump_until([&] { return registered.size() == 3; }));
  const std::vector<std::string> paths = status_item_paths();
  ASSERT_EQ(paths.size(), 3u);
  // A failed read prints as "-", so it cannot be mistaken for an empty name or list.
  const auto text_of = [&](const std::string& path, const char* name) {
    return printed(property(path, name));
  };
  EXPECT_EQ(text_of(paths[0], "IconName"), "'starred-symbolic'");
  EXPECT_EQ(text_of(paths[0], "IconPixmap"), "[]");
  EXPECT_EQ(text_of(paths[1], "IconName"), "''");
  GVariant* pixmaps = property(paths[1], "IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0, height = 0;
  GVariant* argb = nullptr;
  // "@ay" hands out the byte array as a variant with its own reference, dropped below together
  // with the list.
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &argb);
  // The outline is drawn at 18 points, so at scale 2 it is 36 pixels each way.
  EXPECT_EQ(width, 18 * display_scale());
  EXPECT_EQ(height, 18 * display_scale());
  gsize size = 0;
  const auto* bytes = static_cast<const guint8*>(g_variant_get_fixed_array(argb, &size, 1));
  // The count below steps through whole pixels, so the length must be exactly four bytes for each.
  ASSERT_EQ(size, static_cast<gsize>(width) * height * 4);
  int drawn = 0;
  for (gsize i = 0; i < size; i += 4) drawn += bytes[i] > 64 ? 1 : 0;  // alpha comes first
  // At scale 1 that is more than 32 of the 324 pixels.
  EXPECT_GT(drawn, width * height / 10) << "the outline is drawn";
  g_variant_unref(argb);
  g_variant_unref(pixmaps);
  EXPECT_EQ(text_of(paths[2], "IconName"), "''");
  // The bytes 1, 2, 3, 4 go in with alpha last and come out with alpha first.
  EXPECT_EQ(text_of(paths[2], "IconPixmap"), "[(1, 1, [0x04, 0x01, 0x02, 0x03])]");
}

// A 2 by 1 image needs exactly 2 * 1 * 4 = 8 bytes; 12 are too many and 4 too few.
TEST_F(StatusTest, OnlyExactRasterBytesMakeAnIcon) {
  vesk_spec::StatusImage image{.width = 2, .height = 1, .scale = 1};
  image.bytes = std::make_shared<const std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(status_pixmap(image), (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7}));
  image.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(12));
  EXPECT_FALSE(status_pixmap(image));
  image.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(4));
  EXPECT_FALSE(status_pixmap(image));
  // With a width of 0 the empty buffer has just the length the size asks for, and there must still
  // be no icon.
  image.width = 0;
  image.bytes = std::make_shared<const std::vector<std::uint8_t>>();
  EXPECT_FALSE(status_pixmap(image));
}

TEST_F(StatusTest, TheBadgeAndProgressReachTheLauncher) {
  // Searches from the newest signal back. The variant it returns still belongs to `signals`, so
  // callers must not drop it.
  const auto last_update = [&]() -> GVariant* {
    for (auto it = signals.rbegin(); it != signals.rend(); ++it) {
      if (it->name == "Update") return it->parameters;
    }
    return nullptr;
  };
  // Reads one key from the newest Update, whose second child holds the properties. "none" means no
  // Update came at all, "-" that it lacks the key.
  const auto value = [&](const char* key) -> std::string {
    GVariant* update = last_update();
    if (update == nullptr) return "none";
    GVariant* props = g_variant_get_child_value(update, 1);
    std::string answer = printed(props, key);
    g_variant_unref(props);
    return answer;
  };
  // `n` is the total since the test began, so each change below waits for one more than the last.
  // Adding a step means renumbering those after it.
  const auto wait_updates = [&](std::size_t n) {
    ASSERT_TRUE(testing::pump_until([&] { return named("Update") >= n; }));
  };
  // A status item gives the test the toolkit's connection.
  toolkit.set_status_items(std::vector<StatusItemSpec>{item("a")});
  toolkit.set_app_badge(vesk_spec::AppBadge::Count{12});
  wait_updates(1);
  EXPECT_EQ(value("count"), "12");
  EXPECT_EQ(value("count-visible"), "true");
  toolkit.set_app_badge(vesk_spec::AppBadge::Count{0});
  wait_updates(2);
  EXPECT_EQ(value("count-visible"), "false");
  toolkit.set_app_badge(vesk_spec::AppBadge::Text{""});
  wait_updates(3);
  EXPECT_EQ(value("count-visible"), "false");
  toolkit.set_app_progress(1.7);
  wait_updates(4);
  // 1.7 is held to the full 1.0 before it is sent.
  EXPECT_EQ(value("progress"), "1.0");
  EXPECT_EQ(value("progress-visible"), "true");
  toolkit.set_app_progress(std::nullopt);
  wait_updates(5);
  EXPECT_EQ(value("progress-visible"), "false");
  toolkit.set_dock_menu(std::vector<MenuItem>{MenuItem::Item{.title = "New", .enabled = true}});
  wait_updates(6);
  // The launcher gets the object path of the exported menu, not its items; the added quotes match
  // the printed form.
  EXPECT_EQ(value("quicklist"), "'" + quicklist_path() + "'");
  toolkit.set_dock_menu({});
  wait_updates(7);
  EXPECT_EQ(value("quicklist"), "''");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
