// The interface every remote store implements: a tree of folders holding named byte objects,
// reached through asynchronous operations that report failures as one StoreError, plus the values
// that cross it (object reads, file creations) and the error with its kinds and keys.
#pragma once

#include <vesk_async/task.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <variant>
#include <vector>

namespace vesk_sync::store {

using Bytes = std::vector<std::uint8_t>;
// Segments of a folder below the store's root, outermost first; empty for the root.
using FolderPath = std::vector<std::string>;

// In this order; the numbering is the order.
enum class StoreErrorKind : std::uint8_t {
  unauthorized,
  forbidden,
  insufficient_storage,
  unavailable,
  limit,
  invalid,
  incomplete_listing,
  not_found,
  protocol,
  other,
};

// "store." followed by the kind's name ("store.not_found").
std::string_view key(StoreErrorKind kind);

// The underlying error a store error was made from (a transport error, a local I/O error).
class ErrorSource {
 public:
  virtual ~ErrorSource() = default;
  // The error's own display text.
  virtual std::string display() const = 0;
};

// A source holding a value of type E, displayed by `display(E)` found by argument lookup or, for
// std::error_code, by its message.
template <typename E>
class SourceOf final : public ErrorSource {
 public:
  explicit SourceOf(E value) : value_(std::move(value)) {}
  const E& value() const { return value_; }
  std::string display() const override {
    if constexpr (std::is_same_v<E, std::error_code>) {
      return value_.message();
    } else {
      return to_string(value_);
    }
  }

 private:
  E value_;
};

struct StoreError {
  StoreErrorKind kind = StoreErrorKind::other;
  // Only for failures that were HTTP answers carrying a retry delay.
  std::optional<std::chrono::nanoseconds> retry_after;
  std::shared_ptr<const ErrorSource> source;

  static StoreError of(StoreErrorKind kind) { return StoreError{kind, std::nullopt, nullptr}; }
  template <typename E>
  static StoreError with_source(StoreErrorKind kind, E source) {
    return StoreError{kind, std::nullopt, std::make_shared<SourceOf<E>>(std::move(source))};
  }
  // A failed local file operation: insufficient_storage when the disk is full or a quota is
  // exceeded (ENOSPC, EDQUOT), else other; the error is kept as the source.
  static StoreError local_io(std::error_code error);

  // The source as an E, when it is one.
  template <typename E>
  const E* source_as() const {
    auto* typed = dynamic_cast<const SourceOf<E>*>(source.get());
    return typed ? &typed->value() : nullptr;
  }
  // Exactly the kind's key; the source is not shown.
  std::string display() const { return std::string(key(kind)); }
};

inline std::string to_string(const StoreError& error) {
  return error.display();
}

template <typename T>
using StoreResult = std::expected<T, StoreError>;
template <typename T>
using StoreFuture = vesk_async::Task<StoreResult<T>>;

// The outcome of storing a local file as a new object.
struct FileCreation {
  struct Created {
    std::uint64_t bytes = 0;
    std::array<std::uint8_t, 32> sha256{};
    friend bool operator==(const Created&, const Created&) = default;
  };
  struct Exists {
    friend bool operator==(Exists, Exists) = default;
  };
  std::variant<Created, Exists> value;
  friend bool operator==(const FileCreation&, const FileCreation&) = default;
};

// The outcome of read_object.
struct ObjectRead {
  struct Unchanged {
    friend bool operator==(Unchanged, Unchanged) = default;
  };
  struct Missing {
    friend bool operator==(Missing, Missing) = default;
  };
  struct Found {
    Bytes bytes;
    // The strong entity tag, when the store knows one.
    std::optional<std::string> etag;
    friend bool operator==(const Found&, const Found&) = default;
  };
  std::variant<Unchanged, Missing, Found> value;
  friend bool operator==(const ObjectRead&, const ObjectRead&) = default;
};

// Where read_file writes what it reads.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes` or fails.
  virtual std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> bytes) = 0;
};

// Called with the bytes sent so far: 0 first, then growing counts up to the file's size.
using Progress = std::move_only_function<void(std::uint64_t)>;

// A tree of folders holding named objects. Every operation but endpoint is asynchronous and
// gives its value or one StoreError; absence, an existing object and a failed precondition are
// results, never errors. The futures are driven by the caller's executor; arguments are copied
// into them, except the sink of read_file, which must outlive the future.
class Store {
 public:
  virtual ~Store() = default;

  // A readable identity of the store's location.
  virtual std::string endpoint() const = 0;
  // Afterwards every folder of `path` exists.
  virtual StoreFuture<void> ensure_directory(FolderPath path) = 0;
  // The names of the folder's members.
  virtual StoreFuture<std::vector<std::string>> list(FolderPath path) = 0;
  // The object's content; none when there is no such object.
  virtual StoreFuture<std::optional<Bytes>> get(FolderPath path, std::string name) = 0;
  // A read that may be answered Unchanged while `known_etag` is current. The provided form reads
  // with get and never answers Unchanged.
  virtual StoreFuture<ObjectRead> read_object(FolderPath path, std::string name,
                                              std::optional<std::string> known_etag);
  // Creates or replaces the object.
  virtual StoreFuture<void> put(FolderPath path, std::string name, Bytes bytes) = 0;
  // Writes only when no object of that name exists: true when one existed (nothing written).
  virtual StoreFuture<bool> create(FolderPath path, std::string name, Bytes bytes) = 0;
  // Stores the file's content as a new object unless one exists.
  virtual StoreFuture<FileCreation> create_file(FolderPath path, std::string name,
                                                std::filesystem::path file, std::uint64_t maximum);
  // As create_file, reporting the bytes sent. The provided form reads the file (limit above
  // `maximum`) and stores it with create.
  virtual StoreFuture<FileCreation> create_file_with_progress(FolderPath path, std::string name,
                                                              std::filesystem::path file,
                                                              std::uint64_t maximum,
                                                              Progress progress);
  // Streams the object into `sink`: false when there is no such object. The provided form reads
  // with get (limit above `maximum`).
  virtual StoreFuture<bool> read_file(FolderPath path, std::string name, ByteSink& sink,
                                      std::uint64_t maximum);
  // True when an object was removed, false when none existed.
  virtual StoreFuture<bool> delete_object(FolderPath path, std::string name) = 0;
};

// The SHA-256 digest of `bytes`.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

}  // namespace vesk_sync::store
