// Test support for the scene: a fresh reactive thread with the planner's catalog installed and a
// scene over a private in-memory database.
#pragma once

#include <veskapp/database.hpp>
#include <veskapp/res/catalog.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_localization_ui/install.hpp>
#include <vesk_persistence/sqlite_driver.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/testing/fresh_thread.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace veskapp::scene::testing {

inline constexpr std::string_view kToday = "2026-03-10";

inline void install_catalog() {
  ::unsetenv("VESK_LOCALE");
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [tag, text] : res::catalogs()) pairs.emplace_back(tag, text);
  vesk_localization_ui::install(res::kCatalogLocale, pairs);
}

inline database::Database memory_database() {
  auto database = database::Database::open(vesk_persistence::Sqlite{});
  if (!database) {
    ADD_FAILURE() << database.error().message;
    std::abort();
  }
  return std::move(*database);
}

// Runs `body` with a scene over a fresh in-memory database on a fresh thread, inside a scope
// disposed afterwards; `prepare` sees the database first. Today is kToday.
template <typename Prepare, typename Body>
void with_scene(Prepare&& prepare, Body&& body) {
  vesk_reactive::testing::on_fresh_thread([&] {
    install_catalog();
    database::Database database = memory_database();
    prepare(database);
    const vesk_reactive::Scope scope = vesk_reactive::Scope::child();
    scope.enter([&] {
      auto scene = Scene::open(std::move(database));
      ASSERT_TRUE(scene.has_value()) << scene.error().message;
      scene->today.set(std::string(kToday));
      body(*scene);
    });
    scope.dispose();
  });
}

template <typename Body>
void with_scene(Body&& body) {
  with_scene([](database::Database&) {}, std::forward<Body>(body));
}

}  // namespace veskapp::scene::testing
