// Document stores for the planner's exchange tests that pass every call on to another store:
// one that holds the answer to one document's first read until the test releases it, one whose
// listings lag behind its writes, and one
// that answers under another endpoint (a second server over the same simulated one) and fails
// the calls a test picks, before or after passing them on. Main thread only (the exchange's).
#pragma once

#include <vesk_async/oneshot.hpp>
#include <vesk_sync/documents.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veskapp::sync::testing {

// Passes every call on to the inner store.
class ForwardingStore : public vesk_sync::documents::DocumentStore {
 public:
  explicit ForwardingStore(std::shared_ptr<vesk_sync::documents::DocumentStore> inner)
      : inner_(std::move(inner)) {}

  std::string endpoint() const override { return inner_->endpoint(); }
  vesk_sync::store::StoreFuture<void> ensure_directory(vesk_sync::store::FolderPath path) override {
    return inner_->ensure_directory(std::move(path));
  }
  vesk_sync::store::StoreFuture<std::vector<std::string>> list(
      vesk_sync::store::FolderPath path) override {
    return inner_->list(std::move(path));
  }
  vesk_sync::store::StoreFuture<std::optional<vesk_sync::store::Bytes>> get(
      vesk_sync::store::FolderPath path, std::string name) override {
    return inner_->get(std::move(path), std::move(name));
  }
  vesk_sync::store::StoreFuture<void> put(vesk_sync::store::FolderPath path, std::string name,
                                          vesk_sync::store::Bytes bytes) override {
    return inner_->put(std::move(path), std::move(name), std::move(bytes));
  }
  vesk_sync::store::StoreFuture<bool> create(vesk_sync::store::FolderPath path, std::string name,
                                             vesk_sync::store::Bytes bytes) override {
    return inner_->create(std::move(path), std::move(name), std::move(bytes));
  }
  vesk_sync::store::StoreFuture<bool> delete_object(vesk_sync::store::FolderPath path,
                                                    std::string name) override {
    return inner_->delete_object(std::move(path), std::move(name));
  }
  vesk_sync::store::StoreFuture<std::vector<std::pair<std::string, std::optional<std::string>>>>
  index(vesk_sync::store::FolderPath path) override {
    return inner_->index(std::move(path));
  }
  vesk_sync::store::StoreFuture<std::optional<vesk_sync::documents::Version>> version(
      vesk_sync::store::FolderPath path, std::string name) override {
    return inner_->version(std::move(path), std::move(name));
  }
  vesk_sync::store::StoreFuture<bool> replace(vesk_sync::store::FolderPath path, std::string name,
                                              std::optional<std::string> expected,
                                              vesk_sync::store::Bytes bytes) override {
    return inner_->replace(std::move(path), std::move(name), std::move(expected), std::move(bytes));
  }
  vesk_sync::store::StoreFuture<std::optional<vesk_sync::documents::Reading>> read_now(
      vesk_sync::store::FolderPath path, std::string name) override {
    return inner_->read_now(std::move(path), std::move(name));
  }

 protected:
  std::shared_ptr<vesk_sync::documents::DocumentStore> inner_;
};

class HoldingStore final : public ForwardingStore {
 public:
  HoldingStore(std::shared_ptr<vesk_sync::documents::DocumentStore> inner, std::string held)
      : ForwardingStore(std::move(inner)), held_(std::move(held)) {}

  bool holding() const { return waiting_.has_value(); }
  void release() {
    if (waiting_) std::move(*waiting_).send();
    waiting_.reset();
  }

  vesk_sync::store::StoreFuture<std::optional<vesk_sync::documents::Version>> version(
      vesk_sync::store::FolderPath path, std::string name) override {
    if (name == held_ && !released_once_) {
      released_once_ = true;
      auto channel = vesk_async::oneshot<void>();
      waiting_.emplace(std::move(channel.first));
      (void)co_await channel.second;
    }
    co_return co_await inner_->version(std::move(path), std::move(name));
  }

 private:
  std::string held_;
  bool released_once_ = false;
  std::optional<vesk_async::Deliver<void>> waiting_;
};

// Passes every call on, but the next `times` listings of a shard folder that show an entry whose
// name begins with `prefix` leave those entries out, as a store whose listings lag its writes
// (one only eventually consistent behind WebDAV).
class LaggingStore final : public ForwardingStore {
 public:
  LaggingStore(std::shared_ptr<vesk_sync::documents::DocumentStore> inner, std::string prefix,
               int times)
      : ForwardingStore(std::move(inner)), prefix_(std::move(prefix)), times_(times) {}

  vesk_sync::store::StoreFuture<std::vector<std::pair<std::string, std::optional<std::string>>>>
  index(vesk_sync::store::FolderPath path) override {
    auto listed = co_await inner_->index(std::move(path));
    if (listed && times_ > 0 &&
        std::erase_if(*listed, [&](const auto& entry) { return entry.first.starts_with(prefix_); }) >
            0) {
      --times_;
    }
    co_return listed;
  }

 private:
  std::string prefix_;
  int times_;
};

// One call the exchange made of a FaultyStore: its number (from 0), the operation and the
// document's name (empty for folder operations).
struct StoreCall {
  int number = 0;
  std::string_view operation;
  std::string name;
};

// What a FaultyStore does with a call: pass it on, fail it without passing it on, or pass it on
// and then fail it (the answer was lost: a write took effect all the same).
enum class Fault : std::uint8_t { none, before, after };

// Answers under `endpoint` (when not empty) and asks `fault` what to do with every call.
class FaultyStore final : public ForwardingStore {
 public:
  FaultyStore(std::shared_ptr<vesk_sync::documents::DocumentStore> inner, std::string endpoint,
              std::function<Fault(const StoreCall&)> fault = {})
      : ForwardingStore(std::move(inner)),
        endpoint_(std::move(endpoint)),
        fault_(std::move(fault)) {}

  std::string endpoint() const override {
    return endpoint_.empty() ? inner_->endpoint() : endpoint_;
  }
  vesk_sync::store::StoreFuture<void> ensure_directory(vesk_sync::store::FolderPath path) override {
    return guarded("ensure_directory", {},
                   [&] { return ForwardingStore::ensure_directory(std::move(path)); });
  }
  vesk_sync::store::StoreFuture<std::vector<std::string>> list(
      vesk_sync::store::FolderPath path) override {
    return guarded("list", {}, [&] { return ForwardingStore::list(std::move(path)); });
  }
  vesk_sync::store::StoreFuture<std::vector<std::pair<std::string, std::optional<std::string>>>>
  index(vesk_sync::store::FolderPath path) override {
    return guarded("index", {}, [&] { return ForwardingStore::index(std::move(path)); });
  }
  vesk_sync::store::StoreFuture<std::optional<vesk_sync::documents::Version>> version(
      vesk_sync::store::FolderPath path, std::string name) override {
    return guarded("version", name,
                   [&] { return ForwardingStore::version(std::move(path), name); });
  }
  vesk_sync::store::StoreFuture<bool> replace(vesk_sync::store::FolderPath path, std::string name,
                                              std::optional<std::string> expected,
                                              vesk_sync::store::Bytes bytes) override {
    return guarded("replace", name, [&] {
      return ForwardingStore::replace(std::move(path), name, std::move(expected), std::move(bytes));
    });
  }
  vesk_sync::store::StoreFuture<std::optional<vesk_sync::documents::Reading>> read_now(
      vesk_sync::store::FolderPath path, std::string name) override {
    return guarded("read_now", name,
                   [&] { return ForwardingStore::read_now(std::move(path), name); });
  }

  int calls() const { return calls_; }

 private:
  // The call made by `start` (which starts it at once), failed as `fault` says.
  template <typename Start>
  auto guarded(std::string_view operation, std::string name, Start start) -> decltype(start()) {
    using Future = decltype(start());
    const StoreCall call{calls_++, operation, std::move(name)};
    const Fault fault = fault_ ? fault_(call) : Fault::none;
    const auto failed =
        vesk_sync::store::StoreError::of(vesk_sync::store::StoreErrorKind::unavailable);
    if (fault == Fault::before) {
      return [](vesk_sync::store::StoreError error) -> Future {
        co_return std::unexpected(std::move(error));
      }(failed);
    }
    Future passed = start();
    if (fault == Fault::none) return passed;
    return [](Future inner, vesk_sync::store::StoreError error) -> Future {
      (void)co_await std::move(inner);
      co_return std::unexpected(std::move(error));
    }(std::move(passed), failed);
  }

  std::string endpoint_;
  std::function<Fault(const StoreCall&)> fault_;
  int calls_ = 0;
};

}  // namespace veskapp::sync::testing
