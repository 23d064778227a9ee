// A provider in the link-time list, kept by the build helper although nothing refers to it.
#include "linked_provider.hpp"

#include <vesk_piece_settings/model.hpp>

namespace {

int startups = 0;

vesk_piece_settings::Group linked_group() {
  return vesk_piece_settings::Group("linked", "Linked");
}

constinit const vesk_piece_settings::Provider linked_provider{.id = "linked",
                                                              .available = [] { return true; },
                                                              .group = &linked_group,
                                                              .startup = [] { ++startups; },
                                                              .order = 5};

VESK_SETTINGS_PROVIDER(linked_provider);

}  // namespace

int vesk_piece_settings::testing::linked_startups() {
  return startups;
}
