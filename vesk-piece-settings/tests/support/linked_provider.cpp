// A provider in the link-time list, kept by the build helper although nothing refers to it.
#include <vesk_piece_settings/model.hpp>

namespace {

vesk_piece_settings::Group linked_group() {
  return vesk_piece_settings::Group("linked", "Linked");
}

constinit const vesk_piece_settings::Provider linked_provider{
    .id = "linked", .available = [] { return true; }, .group = &linked_group, .order = 5};

VESK_SETTINGS_PROVIDER(linked_provider);

}  // namespace
