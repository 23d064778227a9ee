// The WebDAV-backed store. Every operation copies what it needs (the client, the placed paths)
// into its own coroutine, so a future does not depend on the store object once made.
#include <vesk_sync_webdav/webdav_store.hpp>

#include <vesk_log/utf8.hpp>
#include <vesk_part_http/http_date.hpp>
#include <vesk_sync/wire.hpp>
#include <vesk_webdav/endpoint.hpp>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace vesk_sync_webdav {

using vesk_sync::documents::Version;
using vesk_sync::store::FileCreation;
using vesk_sync::store::ObjectRead;
using vesk_sync::store::StoreErrorKind;
using vesk_sync::store::StoreResult;
using vesk_webdav::Error;
using vesk_webdav::client::Client;
using vesk_webdav::client::EntityTag;
using vesk_webdav::client::WritePrecondition;
using vesk_webdav::endpoint::ResourcePath;

// Visits the error's variant to pick a kind. The error itself goes along as the source, which is
// what cause and kept_changing look into later, so converting loses no detail.
StoreError convert(const Error& error) {
  StoreErrorKind kind = StoreErrorKind::protocol;
  std::optional<std::chrono::nanoseconds> retry_after;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Error::InvalidEndpoint> ||
                      std::is_same_v<V, Error::InvalidPath> ||
                      std::is_same_v<V, Error::UnsafeHref> ||
                      std::is_same_v<V, Error::InvalidEntityTag>) {
          kind = StoreErrorKind::invalid;
        } else if constexpr (std::is_same_v<V, Error::Limit>) {
          kind = StoreErrorKind::limit;
        } else if constexpr (std::is_same_v<V, Error::LocalIo>) {
          // A full local disk shares its kind with a server answering 507; other local failures
          // have no kind of their own here.
          kind = vesk_webdav::is_storage_full(v.error) ? StoreErrorKind::insufficient_storage
                                                       : StoreErrorKind::other;
        } else if constexpr (std::is_same_v<V, Error::Deferred>) {
          kind = StoreErrorKind::unavailable;
        } else if constexpr (std::is_same_v<V, Error::Transport>) {
          // A body over the limit would be over it again on a retry, so it is kept apart from the
          // other transport failures, which may pass with time.
          kind = v.source.kind() == vesk_part_http::HttpError::Kind::BodyTooLarge
                     ? StoreErrorKind::limit
                     : StoreErrorKind::unavailable;
        } else if constexpr (std::is_same_v<V, Error::Status>) {
          // Only a Status error sets the delay; for the others it stays empty.
          retry_after = v.retry_after;
          const std::uint16_t s = v.status;
          // The order matters: 507 and 501 are picked out before the 5xx range, which would
          // otherwise report both as unavailable. A 503 falls through to that range, while a 418
          // matches nothing and ends as protocol.
          if (s == 401) {
            kind = StoreErrorKind::unauthorized;
          } else if (s == 403) {
            kind = StoreErrorKind::forbidden;
          } else if (s == 404) {
            kind = StoreErrorKind::not_found;
          } else if (s == 507) {
            kind = StoreErrorKind::insufficient_storage;
          } else if (s == 501) {
            // Not implemented: the server lacks the method; waiting will not change that.
            kind = StoreErrorKind::protocol;
          } else if (s == 423 || s == 429 || (s >= 500 && s <= 599)) {
            kind = StoreErrorKind::unavailable;
          } else {
            kind = StoreErrorKind::protocol;
          }
        } else {
          kind = StoreErrorKind::protocol;  // Xml, Redirect, Partial, Protocol
        }
      },
      error.value());
  StoreError converted = StoreError::with_source(kind, error);
  converted.retry_after = retry_after;
  return converted;
}

namespace {

std::unexpected<StoreError> fail(const Error& error) {
  return std::unexpected(convert(error));
}
std::unexpected<StoreError> fail(StoreErrorKind kind) {
  return std::unexpected(StoreError::of(kind));
}
// A protocol failure the store found itself, with what was wrong.
StoreError broken(std::string cause) {
  // Goes through convert rather than StoreError::of so that the text is kept in the source error,
  // where cause finds it.
  return convert(Error(Error::Protocol{std::move(cause)}));
}
// False for errors that carry no status at all, such as a transport failure.
bool has_status(const Error& error, std::uint16_t status) {
  return error.status() == status;
}

// Expects a path that placement was already applied to; a segment the client does not accept comes
// back as a converted error.
std::expected<ResourcePath, StoreError> folder_path(const FolderPath& placed) {
  auto path = ResourcePath::from_segments(placed, true);
  if (!path) return fail(path.error());
  return std::move(*path);
}

std::expected<ResourcePath, StoreError> object_path(const FolderPath& placed,
                                                    std::string_view name) {
  auto path = ResourcePath::member(placed, name);
  if (!path) return fail(path.error());
  return std::move(*path);
}

// Missing, unparsable and weak tags all become none. HTTP's If-Match compares strongly, so a weak
// tag could not guard a later write.
std::optional<std::string> strong_tag(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto tag = EntityTag::parse(*text);
  if (!tag || tag->is_weak()) return std::nullopt;
  return std::move(*tag).into_text();
}

// As strong_tag of the answer's ETag header, the tag's text moved out of the answer instead of
// copied twice; the header is left as it is when it holds no strong tag.
std::optional<std::string> take_strong_tag(vesk_part_http::Response& response) {
  for (auto& [key, value] : response.headers) {
    // The length check comes first, so the four index accesses below stay in range.
    if (key.size() != 4) continue;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(key[0]) != 'e' || lower(key[1]) != 't' || lower(key[2]) != 'a' ||
        lower(key[3]) != 'g') {
      continue;
    }
    // The first header of the name counts, as Response::header reads it.
    if (value.starts_with("W/") || !EntityTag::valid(value)) return std::nullopt;
    // The header's value is moved from after this, so version_on passes the response on to the
    // client only when no tag was taken.
    return std::move(value);
  }
  return std::nullopt;
}

// MKCOL makes one level at a time, so each ancestor is made in turn: a, b, c asks for a, then a/b,
// then a/b/c. An empty path sends no request and succeeds.
StoreFuture<void> ensure_directory_on(Client client, FolderPath placed) {
  FolderPath prefix;
  for (std::string& segment : placed) {
    prefix.push_back(std::move(segment));
    auto path = folder_path(prefix);
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto made = co_await client.mkcol(*path);
    if (made) continue;
    const auto status = made.error().status();
    // These statuses can all come from a folder that already exists, so they are not final; the
    // PROPFIND below settles it. Any other status, or an error without one, ends the loop at once.
    if (!status || !(*status == 403 || *status == 405 || *status == 409 || *status == 423)) {
      co_return fail(made.error());
    }
    auto answer = co_await client.propfind(*path, 0);
    if (!answer) co_return fail(answer.error());
    // At depth 0 the answer must be the one resource asked about, and a folder. A plain file at
    // that path fails here instead of at the next level.
    if (answer->resources.size() != 1 || !answer->resources.front().is_collection()) {
      co_return fail(StoreErrorKind::incomplete_listing);
    }
  }
  co_return StoreResult<void>();
}

using Index = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Gives the whole listing or an error, not a shortened one, because a caller could not tell a name
// left out from an object that does not exist.
StoreFuture<Index> index_on(Client client, FolderPath placed) {
  auto path = folder_path(placed);
  if (!path) co_return std::unexpected(std::move(path.error()));
  // Members are measured against this text: an href equal to it is the folder itself, and what
  // follows it is a member's name. With a folder URL ending in /notes/, an href ending in
  // /notes/a%20b gives the name "a b".
  const std::string folder_url = client.endpoint().url(*path);
  auto answer = co_await client.propfind(*path, 1);
  if (!answer) co_return fail(answer.error());
  bool confirmed = false;
  // The whole answer is checked before a name is collected. One entry with a status other than 200
  // fails the listing.
  for (const auto& resource : answer->resources) {
    if (resource.href == folder_url && resource.is_collection()) confirmed = true;
    if (resource.status && *resource.status != 200) {
      co_return fail(StoreErrorKind::incomplete_listing);
    }
  }
  // The folder must appear in its own listing as a collection; otherwise an answer without entries
  // would pass for an empty folder.
  if (!confirmed) co_return fail(StoreErrorKind::incomplete_listing);
  Index members;
  for (const auto& resource : answer->resources) {
    if (resource.href == folder_url) continue;
    // Besides refusing foreign hrefs, this guarantees that the substr below starts within the
    // text.
    if (!resource.href.starts_with(folder_url)) {
      co_return std::unexpected(broken("the listing names a member outside the folder"));
    }
    std::string name = vesk_webdav::endpoint::percent_decode(
        std::string_view(resource.href).substr(folder_url.size()));
    // Decoding can produce any bytes: %FF becomes a lone 0xFF, which is not valid UTF-8.
    if (!vesk_log::is_valid_utf8(name)) {
      co_return std::unexpected(broken("a member's name is not UTF-8"));
    }
    // A member without a strong tag is still listed, with none in the tag's place.
    members.emplace_back(std::move(name), strong_tag(resource.etag()));
  }
  co_return members;
}

// Runs the full index and drops the tags, so it fails in the same cases as index_on.
StoreFuture<std::vector<std::string>> list_on(Client client, FolderPath placed) {
  auto members = co_await index_on(std::move(client), std::move(placed));
  if (!members) co_return std::unexpected(std::move(members.error()));
  std::vector<std::string> names;
  for (auto& [name, tag] : *members) names.push_back(std::move(name));
  co_return names;
}

StoreFuture<std::optional<Bytes>> get_on(Client client, FolderPath placed, std::string name) {
  auto path = object_path(placed, name);
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto response = co_await client.get(std::move(*path), std::nullopt);
  if (!response) {
    // A missing object is an answer and not a failure; the other operations here treat 404 in the
    // same way.
    if (has_status(response.error(), 404)) co_return std::nullopt;
    co_return fail(response.error());
  }
  co_return std::move(response->body);
}

StoreFuture<ObjectRead> read_object_on(Client client, FolderPath placed, std::string name,
                                       std::optional<std::string> known) {
  auto path = object_path(placed, name);
  if (!path) co_return std::unexpected(std::move(path.error()));
  std::optional<EntityTag> tag;
  if (known) {
    // A known tag that is weak or cannot be parsed is ignored, which turns the request into a
    // plain GET.
    if (auto parsed = EntityTag::parse(*known); parsed && !parsed->is_weak()) tag = *parsed;
  }
  auto response = co_await client.get(*path, tag);
  if (!response) {
    if (has_status(response.error(), 404)) co_return ObjectRead{ObjectRead::Missing{}};
    co_return fail(response.error());
  }
  if (response->status == 304) {
    // A 304 counts as unchanged only when it repeats the tag that was sent. Otherwise the object
    // is fetched again without a condition, since a 304 brings no body to return.
    if (tag && response->header("etag") == tag->text())
      co_return ObjectRead{ObjectRead::Unchanged{}};
    response = co_await client.get(*path, std::nullopt);
    if (!response) co_return fail(response.error());
  }
  co_return ObjectRead{
      ObjectRead::Found{std::move(response->body), strong_tag(response->header("etag"))}};
}

// The conditional write to `path`: true when written, unless `refused_means` is true, which a
// refused precondition (412) gives instead.
StoreFuture<bool> write_to(Client client, ResourcePath path, std::shared_ptr<const Bytes> bytes,
                           WritePrecondition precondition, bool refused_means) {
  auto put = client.put_shared(std::move(path), std::move(bytes), std::move(precondition));
  auto written = co_await std::move(put);
  // With refused_means false, as replace passes it, a write gives true and a 412 gives false. With
  // true, as create passes it, a write gives false and a 412, the name being taken, gives true.
  if (written) co_return !refused_means;
  if (has_status(written.error(), 412)) co_return refused_means;
  co_return fail(written.error());
}

// A failed future, for a write refused before it starts.
StoreFuture<bool> refused_write(StoreError error) {
  // write_on and replace_on are plain functions returning a future, so an early error needs this
  // coroutine to carry it.
  co_return std::unexpected(std::move(error));
}

// Not a coroutine itself: the path is checked and the bytes are moved into a shared buffer during
// the call, and the caller gets write_to's future directly.
StoreFuture<bool> write_on(Client client, FolderPath placed, std::string name, Bytes bytes,
                           WritePrecondition precondition, bool refused_means) {
  auto path = object_path(placed, name);
  if (!path) return refused_write(std::move(path.error()));
  return write_to(std::move(client), std::move(*path),
                  std::make_shared<const Bytes>(std::move(bytes)), std::move(precondition),
                  refused_means);
}

StoreFuture<void> put_on(Client client, FolderPath placed, std::string name, Bytes bytes) {
  // Sent without a precondition, so an existing object of that name is overwritten.
  auto written = co_await write_on(std::move(client), std::move(placed), std::move(name),
                                   std::move(bytes), WritePrecondition::none(), false);
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return StoreResult<void>();
}

// Passes a streamed read on to a store's sink.
class SinkWriter final : public vesk_webdav::client::Writer {
 public:
  explicit SinkWriter(vesk_sync::store::ByteSink& sink) : sink_(sink) {}
  std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> bytes) override {
    return sink_.write_all(bytes);
  }

 private:
  // Borrowed: the sink has to outlive the writer.
  vesk_sync::store::ByteSink& sink_;
};

// The future keeps a reference to the sink and no copy, so the caller must keep the sink alive
// until the read has finished.
StoreFuture<bool> read_file_on(Client client, FolderPath placed, std::string name,
                               vesk_sync::store::ByteSink& sink, std::uint64_t maximum) {
  auto path = object_path(placed, name);
  if (!path) co_return std::unexpected(std::move(path.error()));
  SinkWriter writer(sink);
  auto read = co_await client.read_file(*path, writer, maximum);
  if (read) co_return true;
  if (has_status(read.error(), 404)) co_return false;
  co_return fail(read.error());
}

StoreFuture<bool> delete_on(Client client, FolderPath placed, std::string name) {
  auto path = object_path(placed, name);
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto removed = co_await client.delete_resource(std::move(*path), WritePrecondition::none());
  if (removed) co_return true;
  // Deleting an object that is already gone gives false, so a repeated delete is not an error.
  if (has_status(removed.error(), 404)) co_return false;
  co_return fail(removed.error());
}

using PlacedPath = std::expected<ResourcePath, StoreError>;

// The version of a read without a strong tag: the rest of the client's get_tagged.
StoreFuture<std::optional<Version>> confirmed_version_on(Client client, ResourcePath path,
                                                         vesk_part_http::Response read) {
  auto tagged = co_await client.get_tagged_from(std::move(path), std::move(read));
  if (!tagged) {
    // The document can disappear between the first read and the confirming ones; that also counts
    // as missing.
    if (has_status(tagged.error(), 404)) co_return std::nullopt;
    co_return fail(tagged.error());
  }
  co_return Version{std::move(tagged->body), std::move(tagged->tag).into_text()};
}

// The client's get_tagged, with its first read made here: an answer with a strong tag, the usual
// one, needs no coroutine of the client's beside this one.
StoreFuture<std::optional<Version>> version_on(Client client, PlacedPath path) {
  // The path arrives as a result, so a bad name is reported through the future like a server
  // failure and callers have one place to look.
  if (!path) co_return std::unexpected(std::move(path.error()));
  // The futures are made in statements of their own: the arguments of a call inside an awaiting
  // statement would be kept in the frame.
  auto read = client.get(*path, std::nullopt);
  auto response = co_await std::move(read);
  if (!response) {
    if (has_status(response.error(), 404)) co_return std::nullopt;
    co_return fail(response.error());
  }
  // On a strong tag the body and tag come from the same answer and so belong together.
  if (auto tag = take_strong_tag(*response)) {
    co_return Version{std::move(response->body), std::move(*tag)};
  }
  // Nothing was taken from the response in this case, so the client still finds the ETag header as
  // the server sent it.
  auto confirmed = confirmed_version_on(std::move(client), std::move(*path), std::move(*response));
  co_return co_await std::move(confirmed);
}

// True when the answer's dates say the resource changed within the last second.
bool changed_within_a_second(const vesk_part_http::Response& response) {
  const auto date = response.header("date");
  const auto modified = response.header("last-modified");
  // Without both dates nothing can be said about the age, so the answer is no and the caller goes
  // on to the full read.
  if (!date || !modified) return false;
  const auto now = vesk_part_http::parse_http_date(*date);
  const auto changed = vesk_part_http::parse_http_date(*modified);
  // HTTP dates have whole seconds. With Date at 12:00:05, a Last-Modified of 12:00:04 gives 1 s
  // and counts as recent, while 12:00:03 gives 2 s and does not. A date that fails to parse also
  // gives false.
  return now && changed && *now - *changed <= std::chrono::seconds(1);
}

StoreFuture<std::optional<vesk_sync::documents::Reading>> read_now_on(Client client,
                                                                      PlacedPath path) {
  using vesk_sync::documents::Reading;
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto response = co_await client.get(*path, std::nullopt);
  if (!response) {
    if (has_status(response.error(), 404)) co_return std::nullopt;
    co_return fail(response.error());
  }
  const auto header = response->header("etag");
  if (auto tag = strong_tag(header)) co_return Reading{std::move(response->body), std::move(*tag)};
  bool weak = false;
  if (header) {
    const auto parsed = EntityTag::parse(*header);
    // A missing or malformed header is not called weak, since waiting would not turn it into a
    // strong tag.
    weak = parsed && parsed->is_weak();
  }
  if (weak && changed_within_a_second(*response)) {
    // The caller has the bytes at once but no tag to write against; the third value says how long
    // to wait before asking again.
    co_return Reading{std::move(response->body), std::nullopt, kSettle};
  }
  // No usable tag on reads: the full read, which confirms one through the listing.
  auto read = co_await client.get_tagged(std::move(*path));
  if (!read) {
    // This is a second request, so the document may have gone since the first one succeeded.
    if (has_status(read.error(), 404)) co_return std::nullopt;
    co_return fail(read.error());
  }
  co_return Reading{std::move(read->body), std::move(read->tag).into_text()};
}

// The conditional write of replace: its precondition, picked before the write starts.
StoreFuture<bool> replace_on(Client client, PlacedPath path, std::optional<std::string> expected,
                             std::shared_ptr<const Bytes> bytes) {
  // No expected tag means that the document must not exist yet, not that any version may be
  // overwritten. Passing on the missing tag of a Reading that has yet to settle would therefore be
  // refused for an existing document.
  WritePrecondition precondition = WritePrecondition::if_absent();
  if (expected) {
    auto tag = EntityTag::parse(*expected);
    // A tag that cannot be parsed is refused before a request is sent; dropping it instead would
    // change the write into a creation.
    if (!tag) return refused_write(convert(tag.error()));
    precondition = WritePrecondition::if_match(std::move(*tag));
  }
  if (!path) return refused_write(std::move(path.error()));
  return write_to(std::move(client), std::move(*path), std::move(bytes), std::move(precondition),
                  false);
}

// Compares what is written to it with a local file, block by block, keeping a digest and a count
// of the bytes that matched.
class CompareSource final : public vesk_webdav::client::Writer {
 public:
  // The descriptor is borrowed and read from its current offset, so it must be at the start of the
  // file and stay open while comparing.
  explicit CompareSource(int fd) : fd_(fd), digest_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr);
  }

  // Accepts up to block.size() bytes; fails on a difference or a local read failure.
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> block) {
    // Handled first because n == 0 means a mismatch further down.
    if (block.empty()) return 0;
    // The buffer is refilled only once it is used up, so the two sides may be cut into blocks of
    // different sizes.
    if (position_ == filled_) {
      if (auto refilled = refill(); !refilled) return std::unexpected(refilled.error());
    }
    // Takes no more than the buffer still holds: of a 10000-byte block against a longer file, a
    // first call accepts 8192 bytes and the next one the remaining 1808.
    const std::size_t n = std::min(block.size(), filled_ - position_);
    // After a refill, n == 0 means the local file has ended while the upload still has bytes,
    // which is a difference too.
    if (n == 0 || std::memcmp(block.data(), buffer_.data() + position_, n) != 0) {
      // The flag tells a difference from a failed local read, because the error code alone passes
      // through the client before create_file_on sees a result.
      mismatch_ = true;
      return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    position_ += n;
    // Only bytes that matched reach the digest, so after a complete comparison it describes the
    // file and the upload alike.
    EVP_DigestUpdate(digest_.get(), block.data(), n);
    count_ += n;
    return n;
  }

  std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> bytes) override {
    // For a non-empty block write accepts at least one byte or fails, so the loop comes to an end.
    while (!bytes.empty()) {
      auto accepted = write(bytes);
      if (!accepted) return std::unexpected(accepted.error());
      bytes = bytes.subspan(*accepted);
    }
    return {};
  }

  // Whether the local file holds bytes that were not compared yet.
  std::expected<bool, std::error_code> bytes_left() {
    // A used-up buffer does not prove the end of the file: with exactly 8192 bytes everything has
    // been compared, but it takes another read, returning 0, to know it.
    if (position_ < filled_) return true;
    if (auto refilled = refill(); !refilled) return std::unexpected(refilled.error());
    return filled_ > 0;
  }

  bool mismatch() const { return mismatch_; }
  std::uint64_t count() const { return count_; }
  // Closes the digest, so it is meant to be called once, after the last write. SHA-256 fills the
  // 32 bytes exactly.
  std::array<std::uint8_t, 32> finish() {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_.get(), out.data(), &length);
    return out;
  }

 private:
  std::expected<void, std::error_code> refill() {
    while (true) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      // A read interrupted by a signal has transferred nothing and is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
      position_ = 0;
      // Zero marks the end of the file, which write and bytes_left both recognise by an empty
      // buffer.
      filled_ = static_cast<std::size_t>(got);
      return {};
    }
  }

  struct FreeDigest {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  int fd_;
  std::array<std::uint8_t, 8192> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::unique_ptr<EVP_MD_CTX, FreeDigest> digest_;
  std::uint64_t count_ = 0;
  bool mismatch_ = false;
};

// Lives in the coroutine's frame, so the descriptor is closed on the early returns as well; -1
// means there is nothing to close.
struct FileHandle {
  int fd = -1;
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

StoreFuture<FileCreation> create_file_on(Client client, FolderPath placed_folder,
                                         FolderPath placed_transfers, std::string name,
                                         std::filesystem::path file, std::uint64_t maximum,
                                         vesk_sync::store::Progress progress) {
  // The target's path is made first, so a bad name costs no upload.
  auto target = object_path(placed_folder, name);
  if (!target) co_return std::unexpected(std::move(target.error()));
  FileHandle local;
  // Kept open for the comparison later on. The client is given the path and not this descriptor,
  // so reading here does not disturb the upload.
  local.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (local.fd < 0) {
    co_return std::unexpected(
        StoreError::local_io(std::error_code(errno, std::generic_category())));
  }
  struct stat info {};
  if (::fstat(local.fd, &info) != 0) {
    co_return std::unexpected(
        StoreError::local_io(std::error_code(errno, std::generic_category())));
  }
  // An early answer before anything is sent. The limit is also passed to the upload and the
  // read-back, as the file may grow after this check.
  if (static_cast<std::uint64_t>(info.st_size) > maximum) co_return fail(StoreErrorKind::limit);

  if (auto ensured = co_await ensure_directory_on(client, placed_transfers); !ensured) {
    co_return std::unexpected(std::move(ensured.error()));
  }
  // A fresh id for each call keeps parallel transfers of the same name from writing to one
  // temporary.
  auto temporary = object_path(placed_transfers, vesk_sync::wire::new_id());
  if (!temporary) co_return std::unexpected(std::move(temporary.error()));

  // Named, not a temporary inside the co_await: g++ 12 destroys such a closure twice.
  auto report = std::make_shared<vesk_sync::store::Progress>(std::move(progress));
  vesk_webdav::client::ProgressReport forward = [report](std::uint64_t sent) {
    // An empty Progress is allowed and skipped; calling an empty std::function would throw.
    if (*report) (*report)(sent);
  };
  auto upload = client.create_file_with_progress(*temporary, file, maximum, std::move(forward));
  auto uploaded = co_await std::move(upload);
  // Returns before the cleanup at the end on purpose: the temporary belongs to somebody else here,
  // and the cleanup would delete it.
  if (!uploaded && has_status(uploaded.error(), 412)) {
    co_return std::unexpected(broken("the transfer's fresh name was taken"));
  }

  CompareSource compare(local.fd);
  // Read back even when the upload reported a failure: the answer may have been lost after all the
  // bytes arrived, and then the comparison proves the upload good.
  auto read_back = co_await client.read_file(*temporary, compare, maximum);
  std::optional<StoreError> failure;
  // The order of the cases decides what is reported. A local read failure comes first, because
  // without the file nothing can be verified; success needs both a complete read-back and no local
  // bytes left.
  if (auto left = compare.bytes_left(); !left) {
    failure = StoreError::local_io(left.error());
  } else if (read_back && !*left) {
    // verified: the upload's own failure, if any, is disregarded
  } else if (read_back) {
    // A file of 100 bytes whose upload reads back as 60 matching ones ends here, as 40 were not
    // compared.
    failure = uploaded ? broken("the upload reads back shorter than the file")
                       : convert(uploaded.error());
  } else if (!uploaded) {
    // The upload's own failure goes before a mismatch, since a broken upload explains why the
    // bytes differ.
    failure = convert(uploaded.error());
  } else if (compare.mismatch()) {
    failure = broken("the upload reads back other bytes than the file's");
  } else {
    failure = convert(read_back.error());
  }

  // Held in a variable instead of being returned from the branches, because the cleanup below has
  // to be awaited first.
  std::optional<StoreResult<FileCreation>> outcome;
  if (failure) {
    outcome.emplace(std::unexpected(std::move(*failure)));
  } else {
    // The false forbids overwriting, so a target that appeared during the upload answers 412 and
    // is reported as Exists. Readers do not see a half-written object under the final name.
    auto moved = co_await client.move_resource(*temporary, *target, false);
    if (moved) {
      // Size and digest come from the comparison, so they describe the bytes that were verified.
      outcome.emplace(FileCreation{FileCreation::Created{compare.count(), compare.finish()}});
    } else if (has_status(moved.error(), 412)) {
      outcome.emplace(FileCreation{FileCreation::Exists{}});
    } else {
      outcome.emplace(fail(moved.error()));
    }
  }
  const bool created = *outcome && std::holds_alternative<FileCreation::Created>((*outcome)->value);
  // After a successful move the temporary no longer exists; in the other cases it is removed here.
  // The result is dropped so that a failed removal does not hide the outcome.
  if (!created) (void)co_await client.delete_resource(*temporary, WritePrecondition::none());
  co_return std::move(*outcome);
}

// Folds A to Z only; bytes of non-ASCII letters have to be identical.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// A document is read, written and read again in turn, and an exchange may have two documents in
// flight: the path of each is made for the first of its calls and shared with the others.
struct WebDavStore::LastPath {
  // Keyed by the folder as the caller gave it, before placement, so a lookup can compare without
  // building the placed path.
  struct Entry {
    // Assigned in place, keeping the capacity of an earlier folder and name.
    FolderPath folder;
    std::string name;
    // Empty until the entry is first filled, which keeps an unused entry from matching an empty
    // folder and name.
    std::optional<ResourcePath> path;
  };
  // Guards the entries and older, since copies of a store may be used from different threads.
  std::mutex mutex;
  // The 1 - i steps in placed_object rely on there being exactly two entries.
  std::array<Entry, 2> entries;
  // The entry made or used least recently.
  std::size_t older = 0;
};

WebDavStore::WebDavStore(Client client)
    : client_(std::move(client)), last_(std::make_shared<LastPath>()) {}

std::optional<std::string> cause(const StoreError& error) {
  // Null when the error was not made from a WebDAV error, as with those from StoreError::of.
  const Error* source = error.source_as<Error>();
  if (source == nullptr) return std::nullopt;
  if (auto text = source->cause()) return std::string(*text);
  return std::nullopt;
}

bool kept_changing(const StoreError& error) {
  const Error* source = error.source_as<Error>();
  const auto* protocol = source != nullptr ? source->as<Error::Protocol>() : nullptr;
  // The changing flag has to be set too; other protocol failures, such as those from broken, do
  // not count by their type alone.
  return protocol != nullptr && protocol->changing;
}

std::expected<WebDavStore, StoreError> WebDavStore::with_private_directory(
    std::string private_name, std::string shared_name) && {
  const std::string names[] = {private_name, shared_name};
  // Both names are checked together as segments of one path; nothing is sent to the server.
  if (auto valid = ResourcePath::from_segments(names, true); !valid) {
    return std::unexpected(convert(valid.error()));
  }
  // On a server that ignores case, "Shared" and "shared" would be one folder, and private and
  // shared documents would mix.
  if (same_ignoring_ascii_case(private_name, shared_name)) {
    return std::unexpected(StoreError::of(StoreErrorKind::invalid));
  }
  placement_ = Placement{std::move(private_name), std::move(shared_name)};
  // The old entries hold paths made without this placement and would be wrong now. A new object is
  // used instead of clearing the old one because copies of the store may still share it.
  last_ = std::make_shared<LastPath>();
  return std::move(*this);
}

FolderPath WebDavStore::placed(FolderPath path) const {
  // With the names private and shared, notes becomes private/notes, an empty path becomes private,
  // and shared/x stays as it is. Without a placement the path is unchanged.
  if (placement_ && (path.empty() || path.front() != placement_->shared_name)) {
    path.insert(path.begin(), placement_->private_name);
  }
  return path;
}

std::string WebDavStore::endpoint() const {
  return client_.endpoint().text();
}

StoreFuture<void> WebDavStore::ensure_directory(FolderPath path) {
  return ensure_directory_on(client_, placed(std::move(path)));
}
StoreFuture<std::vector<std::string>> WebDavStore::list(FolderPath path) {
  return list_on(client_, placed(std::move(path)));
}
StoreFuture<std::optional<Bytes>> WebDavStore::get(FolderPath path, std::string name) {
  return get_on(client_, placed(std::move(path)), std::move(name));
}
StoreFuture<ObjectRead> WebDavStore::read_object(FolderPath path, std::string name,
                                                 std::optional<std::string> known_etag) {
  return read_object_on(client_, placed(std::move(path)), std::move(name), std::move(known_etag));
}
StoreFuture<void> WebDavStore::put(FolderPath path, std::string name, Bytes bytes) {
  return put_on(client_, placed(std::move(path)), std::move(name), std::move(bytes));
}
StoreFuture<bool> WebDavStore::create(FolderPath path, std::string name, Bytes bytes) {
  // Together if_absent and true make a 412 an ordinary answer: the name was taken and nothing was
  // overwritten.
  return write_on(client_, placed(std::move(path)), std::move(name), std::move(bytes),
                  WritePrecondition::if_absent(), true);
}
StoreFuture<FileCreation> WebDavStore::create_file(FolderPath path, std::string name,
                                                   std::filesystem::path file,
                                                   std::uint64_t maximum) {
  return create_file_with_progress(std::move(path), std::move(name), std::move(file), maximum,
                                   [](std::uint64_t) {});
}
StoreFuture<FileCreation> WebDavStore::create_file_with_progress(
    FolderPath path, std::string name, std::filesystem::path file, std::uint64_t maximum,
    vesk_sync::store::Progress progress) {
  // The transfers folder goes through placement as well, so temporaries land under the private
  // name even when the target is in the shared folder.
  return create_file_on(client_, placed(std::move(path)),
                        placed(FolderPath{std::string(kTransfersFolder)}), std::move(name),
                        std::move(file), maximum, std::move(progress));
}
StoreFuture<bool> WebDavStore::read_file(FolderPath path, std::string name,
                                         vesk_sync::store::ByteSink& sink, std::uint64_t maximum) {
  // The sink is passed on by reference, unlike the other arguments, which the future owns.
  return read_file_on(client_, placed(std::move(path)), std::move(name), sink, maximum);
}
StoreFuture<bool> WebDavStore::delete_object(FolderPath path, std::string name) {
  return delete_on(client_, placed(std::move(path)), std::move(name));
}
StoreFuture<Index> WebDavStore::index(FolderPath path) {
  return index_on(client_, placed(std::move(path)));
}
StoreFuture<std::optional<Version>> WebDavStore::version(FolderPath path, std::string name) {
  // path and name end with this call, yet the future may run on: version_at makes the resource
  // path from them before it returns.
  return version_at(path, name);
}
StoreFuture<std::optional<vesk_sync::documents::Reading>> WebDavStore::read_now(FolderPath path,
                                                                                std::string name) {
  return read_now_at(path, name);
}
StoreFuture<bool> WebDavStore::replace(FolderPath path, std::string name,
                                       std::optional<std::string> expected, Bytes bytes) {
  return replace_at(path, name, std::move(expected),
                    std::make_shared<const Bytes>(std::move(bytes)));
}
StoreFuture<std::optional<Version>> WebDavStore::version_at(const FolderPath& path,
                                                            std::string_view name) {
  // A failed path is handed over as it is and comes out of the future.
  return version_on(client_, placed_object(path, name));
}
StoreFuture<std::optional<vesk_sync::documents::Reading>> WebDavStore::read_now_at(
    const FolderPath& path, std::string_view name) {
  return read_now_on(client_, placed_object(path, name));
}
StoreFuture<bool> WebDavStore::replace_at(const FolderPath& path, std::string_view name,
                                          std::optional<std::string> expected,
                                          std::shared_ptr<const Bytes> bytes) {
  // The bytes are shared and not copied, so a caller can keep them for another attempt.
  return replace_on(client_, placed_object(path, name), std::move(expected), std::move(bytes));
}

std::expected<ResourcePath, StoreError> WebDavStore::placed_object(const FolderPath& path,
                                                                   std::string_view name) const {
  {
    // Held for the lookup alone; the path is made without the lock. Two threads missing the same
    // document may both make its path, which costs some work but gives equal results.
    std::lock_guard lock(last_->mutex);
    for (std::size_t i = 0; i < last_->entries.size(); ++i) {
      const LastPath::Entry& entry = last_->entries[i];
      if (entry.path && entry.name == name && entry.folder == path) {
        // A hit on the older entry makes the other one the next to be replaced: with older at 0,
        // using entry 0 sets it to 1, while using entry 1 changes nothing.
        if (last_->older == i) last_->older = 1 - i;
        return *entry.path;
      }
    }
  }
  const bool under_private =
      placement_ && (path.empty() || path.front() != placement_->shared_name);
  // Follows the same rule as placed, but gives the private name separately so that the folder need
  // not be copied to put it in front.
  auto made = under_private ? ResourcePath::member(placement_->private_name, path, name)
                            : ResourcePath::member(path, name);
  // Failures are not remembered, so a bad name leaves both entries as they were.
  if (!made) return fail(made.error());
  std::lock_guard lock(last_->mutex);
  // Replaces the entry used least recently and then points older at the other one, so two
  // documents read and written in turn both stay cached.
  LastPath::Entry& entry = last_->entries[last_->older];
  last_->older = 1 - last_->older;
  entry.folder = path;
  entry.name.assign(name);
  entry.path = *made;
  // The entry took a copy above, so the original can be moved out to the caller after the lock was
  // needed for the entry alone.
  return std::move(*made);
}

}  // namespace vesk_sync_webdav
