// Equality of the tagged variants declared in this library's headers. It is defined here, once,
// instead of inline in the headers: comparing two variants instantiates std::variant's visitation
// for every member, and an inline definition made every file that includes a header pay for that
// even when it compares nothing.
#include "vesk_spec/anim.hpp"
#include "vesk_spec/applications.hpp"
#include "vesk_spec/chrome_state.hpp"
#include "vesk_spec/cursor.hpp"
#include "vesk_spec/draw_op.hpp"
#include "vesk_spec/export.hpp"
#include "vesk_spec/icon.hpp"
#include "vesk_spec/ink.hpp"
#include "vesk_spec/list_props.hpp"
#include "vesk_spec/menu.hpp"
#include "vesk_spec/paint.hpp"
#include "vesk_spec/path.hpp"
#include "vesk_spec/props.hpp"
#include "vesk_spec/search_patch.hpp"
#include "vesk_spec/shape.hpp"
#include "vesk_spec/toolbar.hpp"
#include "vesk_spec/window.hpp"

#define VESK_SPEC_DEFINE_VARIANT_EQ(Name)                                             \
  bool Name::operator==(const Name& other) const {                                    \
    return static_cast<const variant&>(*this) == static_cast<const variant&>(other); \
  }

VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::Curve)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::applications::ApplicationQuery)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::AppBadge)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::Cursor)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::DrawOp)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::ExportError)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::Icon)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::ink::Ink)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::RowDelta)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::RowHeight)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ListPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ListItemPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::TreePatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::NavPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::NavMenuPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::CoverPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::SplitPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::MenuItem)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::Paint)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::PathSeg)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ButtonContent)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ButtonStyleSpec)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ContainerPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ButtonPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::TogglePatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::SliderPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::TextFieldPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::TextAreaPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::PickerPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ScrollSnap)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ScrollPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ImagePatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ProgressProps)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::ProgressPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::props::SearchPatch)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::Shape)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::ToolbarValue)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::ToolbarItemKind)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::ToolbarOp)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::WindowTabbing)
VESK_SPEC_DEFINE_VARIANT_EQ(vesk_spec::WindowPlacement)

#undef VESK_SPEC_DEFINE_VARIANT_EQ
