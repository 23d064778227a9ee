// The back end's own list row ("vesk.list_item"): a horizontal GtkBox of an icon, the title over
// the subtitle, the detail and a check mark, dressed from the row's props (kept on the row).
#include "backend.hpp"
#include "colours_internal.hpp"
#include "list_internal.hpp"
#include "vesk_spec/resource.hpp"

namespace vesk_toolkit_gtk::list {

namespace props = vesk_spec::props;

namespace {

// The key under which a row keeps its props. Having a value under it is also what makes a widget
// count as a list item in `is_list_item`.
GQuark props_quark() {
  static const GQuark quark = g_quark_from_static_string("vesk-list-item-props");
  return quark;
}

// The row's own copy of its props, or null for a widget that `make_list_item` did not build. The
// row owns the copy, so the pointer must not be freed or kept past the row's life.
props::ListItemProps* stored(GtkWidget* row) {
  return static_cast<props::ListItemProps*>(g_object_get_qdata(G_OBJECT(row), props_quark()));
}

// Ellipsizing lets a long text shrink with the row instead of forcing its full width on the list.
GtkWidget* label(bool secondary) {
  GtkWidget* made = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(made), 0);
  gtk_label_set_ellipsize(GTK_LABEL(made), PANGO_ELLIPSIZE_END);
  if (secondary) gtk_widget_add_css_class(made, "dim-label");
  return made;
}

// The icon's image: a named image's file, the vector file of that name, else nothing.
void show_icon(GtkImage* image, const std::optional<vesk_spec::Icon>& icon) {
  // Clearing first keeps a patch that drops the icon from leaving the earlier image behind.
  gtk_image_clear(image);
  if (!icon) return;
  if (const std::string* name = icon->name()) {
    // A vector file wins over the icon theme: the theme is asked for the name only when no file
    // resolves.
    if (const auto svg =
            vesk_spec::resource::resolve_vector_svg(vesk_spec::resource::VectorName(*name))) {
      gtk_image_set_from_file(image, svg->c_str());
      return;
    }
    gtk_image_set_from_icon_name(image, name->c_str());
    return;
  }
  gtk_image_set_from_icon_name(image, "image-missing-symbolic");
}

// Finds the parts by position, so the walk must match the order in which `make_list_item` appends
// them. It sets both the shown and the hidden state of each optional part, so it can run again
// after any patch.
void dress(GtkWidget* row, const props::ListItemProps& p) {
  GtkWidget* icon = gtk_widget_get_first_child(row);
  GtkWidget* column = icon != nullptr ? gtk_widget_get_next_sibling(icon) : nullptr;
  GtkWidget* detail = column != nullptr ? gtk_widget_get_next_sibling(column) : nullptr;
  GtkWidget* check = detail != nullptr ? gtk_widget_get_next_sibling(detail) : nullptr;
  // Each step above passes null on, so a check mark that exists proves the icon, column and detail
  // exist too.
  if (check == nullptr) return;
  if (GTK_IS_IMAGE(icon)) {
    show_icon(GTK_IMAGE(icon), p.icon);
    gtk_widget_set_visible(icon, p.icon.has_value());
  }
  GtkWidget* title = gtk_widget_get_first_child(column);
  GtkWidget* subtitle = title != nullptr ? gtk_widget_get_next_sibling(title) : nullptr;
  if (title != nullptr && GTK_IS_LABEL(title))
    gtk_label_set_text(GTK_LABEL(title), p.title.c_str());
  if (subtitle != nullptr && GTK_IS_LABEL(subtitle)) {
    gtk_label_set_text(GTK_LABEL(subtitle), p.subtitle.c_str());
    // A hidden widget takes no space, so a row without a subtitle centres its title alone.
    gtk_widget_set_visible(subtitle, !p.subtitle.empty());
  }
  if (GTK_IS_LABEL(detail)) {
    gtk_label_set_text(GTK_LABEL(detail), p.detail.c_str());
    gtk_widget_set_visible(detail, !p.detail.empty());
  }
  gtk_widget_set_visible(check, p.checked);
  const std::string accessible = p.accessibility_label();
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 accessible.c_str(), -1);
  // The check mark is only an image, so its state is also given to assistive technology, as
  // "selected".
  gtk_accessible_update_state(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_STATE_SELECTED,
                              p.checked ? TRUE : FALSE, -1);
}

}  // namespace

// Returns a floating reference, as GTK constructors do; the container that takes the row sinks it.
GtkWidget* make_list_item(const props::ListItemProps& p) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_margin_top(row, 4);
  gtk_widget_set_margin_bottom(row, 4);
  gtk_widget_add_css_class(row, "vesk-list-item");
  gtk_accessible_update_property(GTK_ACCESSIBLE(row), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);

  GtkWidget* icon = gtk_image_new();
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 16);
  gtk_widget_set_size_request(icon, 16, 16);
  gtk_widget_set_valign(icon, GTK_ALIGN_CENTER);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
  // The column takes the spare width, which pushes the detail and check mark to the row's far end.
  gtk_widget_set_hexpand(column, TRUE);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  GtkWidget* title = label(false);
  GtkWidget* subtitle = label(true);
  gtk_widget_add_css_class(subtitle, "caption");
  gtk_box_append(GTK_BOX(column), title);
  gtk_box_append(GTK_BOX(column), subtitle);

  GtkWidget* detail = label(true);
  gtk_widget_set_valign(detail, GTK_ALIGN_CENTER);
  GtkWidget* check = gtk_image_new_from_icon_name("object-select-symbolic");
  gtk_widget_add_css_class(check, "accent");
  gtk_widget_set_valign(check, GTK_ALIGN_CENTER);

  gtk_box_append(GTK_BOX(row), icon);
  gtk_box_append(GTK_BOX(row), column);
  gtk_box_append(GTK_BOX(row), detail);
  gtk_box_append(GTK_BOX(row), check);

  // The row owns this copy and deletes it when it is finalized, so the caller's `p` need not
  // outlive the call.
  g_object_set_qdata_full(G_OBJECT(row), props_quark(), new props::ListItemProps(p),
                          [](gpointer data) { delete static_cast<props::ListItemProps*>(data); });
  dress(row, p);
  return row;
}

bool is_list_item(GtkWidget* widget) {
  return widget != nullptr && stored(widget) != nullptr;
}

void update_list_item(GtkWidget* row, const props::ListItemPatch& patch) {
  props::ListItemProps* p = stored(row);
  if (p == nullptr) return;
  // Patches the stored copy in place, so successive patches add up and fields a patch leaves alone
  // keep their values.
  patch.apply(*p);
  dress(row, *p);
}

// Returns a copy, which later patches to the row do not change.
std::optional<props::ListItemProps> list_item_props(GtkWidget* row) {
  const props::ListItemProps* p = stored(row);
  if (p == nullptr) return std::nullopt;
  return *p;
}

}  // namespace vesk_toolkit_gtk::list
