// Small shared steps of the pieces that push pages onto a navigation host (the navigation stack,
// the gated detail column, covers): patches, page removal and laying the tree out again at once.
// Main thread only; every step takes the tree for itself.
#pragma once

#include <vesk_pieces/nav/host.hpp>

#include <vesk_core/build.hpp>

#include <vesk_reactive/scope.hpp>
#include <vesk_spec/list_props.hpp>

#include <cstdint>
#include <string>

namespace vesk_pieces::nav {

// Sends a navigation patch to `node`.
void send_nav_patch(RNode node, vesk_spec::props::NavPatch patch);
// Marks the layout dirty and lays the tree out now.
void relayout_now();
// Whether the tree still holds `node`.
bool node_alive(RNode node);

// A "vesk.nav" node under the context's parent in the stack presentation (no content column, no
// search), laid out as a stack over `page_sizes`.
RNode stack_nav_node(vesk_core::build::BuildCx& cx, const std::string& title, PageSizes page_sizes);

// Takes the top pushed page off `host`: the pop patch, unless a pop the native view already made
// (counted in `native_pops`) absorbs it; the page's size record; its subtree; the top back action.
// The page's scope is disposed first when `dispose` is set.
void drop_pushed_page(const NavHostCx& host, std::uint64_t& native_pops, vesk_reactive::Scope scope,
                      RNode page, bool dispose);

// Registers, on a node that presents pages itself, the handler that navigates to requested
// routes and hands back requests (with their flag) to the top back action of `host`.
void handle_host_requests(vesk_core::build::BuildCx& cx, const NavHostCx& host);

}  // namespace vesk_pieces::nav
