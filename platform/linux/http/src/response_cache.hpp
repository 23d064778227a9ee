// The response cache of the platform transport: one for the process, shared by every transport
// made with the cache on, in memory and in the cache folder, with HTTP's caching rules. It keeps
// the rules of a cache shared by several users, as it is shared by all of the process's clients
// (which may sign in as different users): responses marked private, and answers to requests that
// carried credentials unless the server allows it, are not kept.
#pragma once

#include <vesk_part_http/types.hpp>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk_part_http::platform {

// The Cache-Control directives of a request or response (all its Cache-Control headers read
// together), with "Pragma: no-cache" counted as no-cache when there is no Cache-Control.
struct CacheDirectives {
  bool no_store = false;
  bool no_cache = false;
  bool is_private = false;
  bool is_public = false;
  bool must_revalidate = false;
  bool proxy_revalidate = false;
  std::optional<std::int64_t> max_age;
  std::optional<std::int64_t> s_maxage;
  std::optional<std::int64_t> min_fresh;
  // max-stale without a value accepts any staleness.
  bool max_stale_any = false;
  std::optional<std::int64_t> max_stale;

  static CacheDirectives of(const Headers& headers);
};

// A stored response.
struct StoredResponse {
  // The request URL without its fragment.
  std::string url;
  std::uint16_t status = 0;
  // As received (Set-Cookie left out), updated by revalidations.
  Headers headers;
  // The request's values of the headers the response's Vary names (lower-case names; none for a
  // header the request did not have), several values joined by ", ".
  std::vector<std::pair<std::string, std::optional<std::string>>> varied;
  WallTime request_time{};
  WallTime response_time{};
  std::shared_ptr<const Bytes> body;

  bool has_validator() const;
};

// Whether a response to a request may be kept: GET, a final status other than 206 and 304, no
// no-store on either side, not private, no "Vary: *", credentials only where the response allows
// sharing, and freshness information or a status whose responses may be kept by default.
bool storable(std::string_view method, const Headers& request_headers, std::uint16_t status,
              const Headers& response_headers);
// How long the response stays fresh: s-maxage, max-age, Expires less Date, or (where the status
// allows it or the response is public, and nothing explicit is given) a tenth of the time since
// Last-Modified, at most a day.
Duration freshness_lifetime(std::uint16_t status, const Headers& headers, WallTime response_time);
// The response's age now, from Age, Date and when it was asked for and received.
Duration current_age(const Headers& headers, WallTime request_time, WallTime response_time,
                     WallTime now);

enum class CacheUse : std::uint8_t {
  // Served as stored.
  Fresh,
  // Asked again with its validators; a 304 refreshes and serves it.
  Validate,
  // Not usable for this request.
  None,
};
// What a request may do with a stored response at `now`.
CacheUse cache_use(const StoredResponse& stored, const Headers& request_headers, WallTime now);

// A stored response refreshed by a 304: the 304's headers replace the stored ones of the same
// names (except those describing the body), and the times become those of the revalidation.
StoredResponse refreshed(const StoredResponse& stored, const Headers& not_modified,
                         WallTime request_time, WallTime response_time);

class ResponseCache {
 public:
  // A cache keeping its files in `folder`; none: memory only.
  explicit ResponseCache(std::optional<std::filesystem::path> folder);

  // The process's cache, in the cache folder's "vesk-http-cache" (memory only when the process
  // has no cache folder), made at the first call.
  static ResponseCache& shared();

  // Raises the capacities to these when they are larger; they never shrink.
  void grow(std::uint64_t memory, std::uint64_t disk);
  std::pair<std::uint64_t, std::uint64_t> capacities() const;

  // The stored response for a request to `url` whose Vary headers match, from memory or disk;
  // none when there is none.
  std::shared_ptr<const StoredResponse> find(std::string_view url, const Headers& request_headers);
  // Keeps the response (replacing the URL's earlier one) when it fits: at most an eighth of a
  // capacity, so that one response never empties the cache. Memory and disk each drop their
  // least recently used responses to stay within their capacity.
  void store(StoredResponse response, const Headers& request_headers);
  // Forgets the URL's stored response.
  void invalidate(std::string_view url);
  // Forgets every stored response, in memory and on disk.
  void clear();

  // Bytes of the files on disk (a scan of the folder).
  std::uint64_t disk_usage() const;
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  struct Held {
    std::shared_ptr<const StoredResponse> response;
    std::uint64_t size = 0;
  };
  std::filesystem::path file_of(std::string_view url) const;
  std::shared_ptr<const StoredResponse> read_file(std::string_view url) const;
  void remember_locked(std::shared_ptr<const StoredResponse> response);
  void forget_locked(std::string_view url);
  void write_file(const StoredResponse& response);
  // Deletes the least recently used files until the folder is within the capacity; `keep` is
  // never deleted.
  void trim_disk_locked(const std::filesystem::path& keep);

  std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;
  std::uint64_t memory_capacity_ = 0;
  std::uint64_t disk_capacity_ = 0;
  // Most recently used first.
  std::list<Held> memory_;
  std::unordered_map<std::string, std::list<Held>::iterator> by_url_;
  std::uint64_t memory_used_ = 0;
  // Disk writes and trims, one at a time; the bytes on disk once the folder was scanned.
  std::mutex disk_mutex_;
  std::optional<std::uint64_t> disk_used_;

  friend void use_shared_cache_folder_for_tests(std::optional<std::filesystem::path> folder);
};

// Tests only: empties the process's cache and moves it to `folder`, capacities back to none.
void use_shared_cache_folder_for_tests(std::optional<std::filesystem::path> folder);

}  // namespace vesk_part_http::platform
