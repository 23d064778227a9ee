// Store errors and the operations the Store interface provides to implementations that do not
// supply them: reads through get, file creation through create.
#include <vesk_sync/store.hpp>

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>

namespace vesk_sync::store {

// Turns store failures into stable text keys and builds the file and read operations on two
// primitives. read_object and read_file go through get; create_file forwards to
// create_file_with_progress, which ends in create. An implementation that overrides only the
// primitives gets the rest, at the cost of holding each object or file whole in memory.
std::string_view key(StoreErrorKind kind) {
  switch (kind) {
    case StoreErrorKind::unauthorized:
      return "store.unauthorized";
    case StoreErrorKind::forbidden:
      return "store.forbidden";
    case StoreErrorKind::insufficient_storage:
      return "store.insufficient_storage";
    case StoreErrorKind::unavailable:
      return "store.unavailable";
    case StoreErrorKind::limit:
      return "store.limit";
    case StoreErrorKind::invalid:
      return "store.invalid";
    case StoreErrorKind::incomplete_listing:
      return "store.incomplete_listing";
    case StoreErrorKind::not_found:
      return "store.not_found";
    case StoreErrorKind::protocol:
      return "store.protocol";
    case StoreErrorKind::other:
      return "store.other";
  }
  // Reached only for a value outside the enumeration. Leaving out a default case lets compilers
  // warn when a new kind has no key.
  return "store.other";
}

StoreError StoreError::local_io(std::error_code error) {
  // Error numbers mean something only within their category, so a code from another category that
  // happens to equal ENOSPC is not taken for a full disk.
  const bool full =
      error.category() == std::generic_category() || error.category() == std::system_category()
          ? (error.value() == ENOSPC || error.value() == EDQUOT)
          : false;
  return with_source(full ? StoreErrorKind::insufficient_storage : StoreErrorKind::other, error);
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// The unnamed last argument is ignored here. An absent object is a successful read with the
// Missing result, not an error.
StoreFuture<ObjectRead> Store::read_object(FolderPath path, std::string name,
                                           std::optional<std::string>) {
  StoreResult<std::optional<Bytes>> got = co_await get(std::move(path), std::move(name));
  if (!got) co_return std::unexpected(std::move(got.error()));
  if (!*got) co_return ObjectRead{ObjectRead::Missing{}};
  co_return ObjectRead{ObjectRead::Found{std::move(**got), std::nullopt}};
}

StoreFuture<FileCreation> Store::create_file(FolderPath path, std::string name,
                                             std::filesystem::path file, std::uint64_t maximum) {
  co_return co_await create_file_with_progress(std::move(path), std::move(name), std::move(file),
                                               maximum, [](std::uint64_t) {});
}

StoreFuture<FileCreation> Store::create_file_with_progress(FolderPath path, std::string name,
                                                           std::filesystem::path file,
                                                           std::uint64_t maximum,
                                                           Progress progress) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // The stream need not set errno on failure, so a zero is reported as ENOENT.
    co_return std::unexpected(
        StoreError::local_io(std::error_code(errno ? errno : ENOENT, std::generic_category())));
  }
  Bytes content;
  char buffer[8192];
  // The last, short read sets the fail state, but gcount still gives its bytes: a file of 10000
  // bytes arrives as 8192 and then 1808.
  while (in) {
    in.read(buffer, sizeof buffer);
    const auto got = static_cast<std::size_t>(in.gcount());
    // Tested before the append, so content never grows past maximum; a file of exactly maximum
    // bytes passes.
    if (content.size() + got > maximum)
      co_return std::unexpected(StoreError::of(StoreErrorKind::limit));
    content.insert(content.end(), buffer, buffer + got);
  }
  // Reaching the end of the file sets eof and fail but not bad, so this catches only real read
  // errors.
  if (in.bad()) {
    co_return std::unexpected(StoreError::local_io(std::make_error_code(std::errc::io_error)));
  }
  progress(0);
  // Digest and size must be taken before content is moved into create.
  const auto digest = sha256(content);
  const std::uint64_t size = content.size();
  StoreResult<bool> existed = co_await create(std::move(path), std::move(name), std::move(content));
  if (!existed) co_return std::unexpected(std::move(existed.error()));
  if (*existed) co_return FileCreation{FileCreation::Exists{}};
  // An empty file reports only the initial 0, and an existing object never reports completion.
  if (size > 0) progress(size);
  co_return FileCreation{FileCreation::Created{size, digest}};
}

// The sink is held by reference and must outlive the returned future. A missing object gives
// false, and the size is checked before the first write, so an object over maximum leaves the sink
// untouched.
StoreFuture<bool> Store::read_file(FolderPath path, std::string name, ByteSink& sink,
                                   std::uint64_t maximum) {
  StoreResult<std::optional<Bytes>> got = co_await get(std::move(path), std::move(name));
  if (!got) co_return std::unexpected(std::move(got.error()));
  if (!*got) co_return false;
  if ((*got)->size() > maximum) co_return std::unexpected(StoreError::of(StoreErrorKind::limit));
  if (auto written = sink.write_all(**got); !written) {
    co_return std::unexpected(StoreError::local_io(written.error()));
  }
  co_return true;
}

}  // namespace vesk_sync::store
