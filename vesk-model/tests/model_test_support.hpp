// Helpers of the model tests: every test body runs on a fresh thread (its own reactive runtime
// and model state), and two row types shaped like the rows the stores hold in this system: a
// join row (two handles and a position) and a bookmark (three texts, keyed by its id).
#pragma once

#include <vesk_reactive/testing/fresh_thread.hpp>
#include "tls.hpp"

#include <vesk_model/model.hpp>

#include <vesk_reactive/reactive.hpp>

#include <vesk_log/fatal.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <string>
#include <thread>

namespace vesk_model {
inline void PrintTo(const Key& key, std::ostream* os) {
  *os << to_string(key);
}
inline void PrintTo(const Change& change, std::ostream* os) {
  *os << to_string(change);
}
}  // namespace vesk_model

namespace vesk_model::testing {

inline void run_on_fresh_thread(void (*body)()) {
  ::vesk_reactive::testing::on_fresh_thread(body);
}

// A link between two rows with a position; keyed by the pair of the two handles.
struct JoinRow {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  double position = 0;

  Key key() const { return Key::pair(first, second); }
  AnyValue read_field(std::string_view name) const {
    if (name == "position") return AnyValue::of(position);
    return {};
  }
  bool apply_field(std::string_view name, const AnyValue& value) {
    const double* p = value.get<double>();
    if (name != "position" || !p) return false;
    position = *p;
    return true;
  }
  friend bool operator==(const JoinRow&, const JoinRow&) = default;
};

// A bookmark with three text fields, keyed by the Text key of its id.
struct Bookmark {
  std::string id;
  std::string url;
  std::string title;

  Key key() const { return as_key(id); }
  AnyValue read_field(std::string_view name) const {
    if (const std::string* field = find(name)) return AnyValue::of(*field);
    return {};
  }
  bool apply_field(std::string_view name, const AnyValue& value) {
    const std::string* text = value.get<std::string>();
    std::string* field = name == "id"      ? &id
                         : name == "url"   ? &url
                         : name == "title" ? &title
                                           : nullptr;
    if (!text || !field) return false;
    *field = *text;
    return true;
  }
  friend bool operator==(const Bookmark&, const Bookmark&) = default;

 private:
  const std::string* find(std::string_view name) const {
    if (name == "id") return &id;
    if (name == "url") return &url;
    if (name == "title") return &title;
    return nullptr;
  }
};

// A row with a plain integer key and one number field.
struct Item {
  std::uint64_t id = 0;
  std::int64_t amount = 0;

  Key key() const { return Key::integer(id); }
  std::uint64_t handle() const { return id; }
  AnyValue read_field(std::string_view name) const {
    if (name == "amount") return AnyValue::of(amount);
    return {};
  }
  bool apply_field(std::string_view name, const AnyValue& value) {
    const std::int64_t* v = value.get<std::int64_t>();
    if (name != "amount" || !v) return false;
    amount = *v;
    return true;
  }
  friend bool operator==(const Item&, const Item&) = default;
};

// Collects every change announced while it lives.
struct Recorder {
  std::vector<Change> changes;
  SinkId id;
  Recorder() : id(install_change_sink([this](const Change& c) { changes.push_back(c); })) {}
  ~Recorder() { remove_change_sink(id); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
};

// Ends the current turn: the flush runs the end-of-turn hooks, which seal undo units.
inline void end_turn() {
  vesk_reactive::flush_sync();
}

}  // namespace vesk_model::testing

#define MODEL_TEST(suite, name)                                         \
  static void suite##_##name##_body();                                  \
  TEST(suite, name) {                                                   \
    ::vesk_model::testing::run_on_fresh_thread(&suite##_##name##_body); \
  }                                                                     \
  static void suite##_##name##_body()
