// A document store for the planner's exchange tests that passes every call on to another store,
// except that it holds the answer to one document's first read until the test releases it.
// Main thread only (the exchange's).
#pragma once

#include <vesk_async/oneshot.hpp>
#include <vesk_sync/documents.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veskapp::sync::testing {

class HoldingStore final : public vesk_sync::documents::DocumentStore {
 public:
  HoldingStore(std::shared_ptr<vesk_sync::documents::DocumentStore> inner, std::string held)
      : inner_(std::move(inner)), held_(std::move(held)) {}

  bool holding() const { return waiting_.has_value(); }
  void release() {
    if (waiting_) std::move(*waiting_).send();
    waiting_.reset();
  }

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
    if (name == held_ && !released_once_) {
      released_once_ = true;
      auto channel = vesk_async::oneshot<void>();
      waiting_.emplace(std::move(channel.first));
      (void)co_await channel.second;
    }
    co_return co_await inner_->version(std::move(path), std::move(name));
  }
  vesk_sync::store::StoreFuture<bool> replace(vesk_sync::store::FolderPath path, std::string name,
                                              std::optional<std::string> expected,
                                              vesk_sync::store::Bytes bytes) override {
    return inner_->replace(std::move(path), std::move(name), std::move(expected), std::move(bytes));
  }

 private:
  std::shared_ptr<vesk_sync::documents::DocumentStore> inner_;
  std::string held_;
  bool released_once_ = false;
  std::optional<vesk_async::Deliver<void>> waiting_;
};

}  // namespace veskapp::sync::testing
