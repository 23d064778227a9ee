// A small WebDAV server inside the simulated transport, for tests of the client and the store:
// collections and files under one origin with numbered strong entity tags, conditional writes,
// PROPFIND listings, MOVE and DELETE; scripted answers go first, and switches make it behave as
// servers that ignore preconditions, send no strong tags, send tags only in listings, or weaken
// the tag of a file changed within the last second. Drives tasks on a hand-moved clock.
#pragma once

#include <vesk_webdav/client.hpp>

#include <vesk_async/task.hpp>
#include <vesk_async/testing/test_executor.hpp>
#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/clock.hpp>
#include <vesk_part_http/simulation/simulation.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk_webdav::testing {

using namespace std::chrono_literals;
using vesk_part_http::Bytes;
using vesk_part_http::HttpError;
using vesk_part_http::simulation::Reply;

// A request as the server received it, copied by value so that tests can inspect its headers and
// body after the request has ended. The same object is handed to the script.
struct Call {
  std::string method;
  std::string url;
  vesk_part_http::Headers headers;
  Bytes body;
  // The clock's reading when the request reached answer(), which lets a test measure the delay
  // between retries.
  vesk_part_http::Duration at{};
  // The request asked the transport to drive it on a thread of its own.
  bool hand_off = false;

  std::optional<std::string> header(std::string_view name) const {
    return vesk_part_http::find_header(headers, name);
  }
};

// Holds the server's whole state in a map from path to entry. Collection keys end in a slash and
// file keys do not, and the lookups depend on that. The mutex covers the entries, the call log and
// the tag counter; the switches and the script are plain members, so change them while no request
// is running.
class FakeDav {
 public:
  // Answers a call before the server does; none lets the server answer.
  using Script = std::function<std::optional<std::expected<Reply, HttpError>>(const Call&)>;

  // The root must end in a slash like other collections. It has to exist from the start, since PUT
  // and MKCOL answer 409 when the parent is missing.
  explicit FakeDav(std::string origin = "https://dav.test", std::string root = "/dav/")
      : origin_(std::move(origin)) {
    entries_[root] = Entry{true, {}, 0, {}};
  }

  std::string origin_;
  // Affects PUT alone: If-None-Match on GET and Overwrite on MOVE are still honoured.
  bool ignore_preconditions = false;
  // PUT compares If-Match with the strong text, so a client that sends back W/"t1" gets 412.
  bool weak_tags = false;
  // Hides tags in GET, PUT and PROPFIND answers, while the numbers still advance and PUT still
  // checks conditions against them.
  bool no_tags = false;
  // GET answers carry no ETag; listings still give getetag.
  bool no_get_tags = false;
  // A file changed less than a second ago has a weak tag, in GET answers (which then carry Date
  // and Last-Modified) and in listings, and no If-Match matches it.
  bool settling_tags = false;
  // Runs after the call is logged, so count() already includes the call being answered.
  Script script;

  std::string base() const { return origin_ + "/dav/"; }

  // The calls seen, in order.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Scripted calls count too, and the method must match in exact case.
  std::size_t count(std::string_view method) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Call& call : calls_) n += call.method == method;
    return n;
  }
  // Needs the exact key: "/dav/a/" for a collection, "/dav/a" for a file. The fallback between the
  // two spellings exists only for requests.
  bool exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(path);
  }
  // A missing path and a collection both give none, while an empty file gives empty bytes.
  std::optional<Bytes> content(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.collection) return std::nullopt;
    return it->second.bytes;
  }
  std::vector<std::string> paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [path, entry] : entries_) out.push_back(path);
    return out;
  }
  // Writes past the protocol, with no parent or precondition check, as a change by another client
  // would. The new tag number makes an If-Match from before the change fail.
  void put_file(const std::string& path, std::string_view text) {
    std::lock_guard lock(mutex_);
    entries_[path] = Entry{false, Bytes(text.begin(), text.end()), ++tags_, now()};
  }
  // Forgets the entry and everything under it, as a server that lost what it held.
  void remove_tree(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Matches by key prefix, so "/dav/a/" with its slash takes the collection itself and what lies
    // under it.
    std::erase_if(entries_, [&](const auto& entry) { return entry.first.rfind(path, 0) == 0; });
  }
  void make_collection(const std::string& path) {
    std::lock_guard lock(mutex_);
    entries_[path] = Entry{true, {}, 0, now()};
  }
  // Gives the strong form whatever the switches say, and throws std::out_of_range for an unknown
  // path.
  std::string tag_of(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return tag_text(entries_.at(path).tag);
  }

  void install(const vesk_part_http::simulation::Simulation& simulation,
               std::shared_ptr<const vesk_part_http::simulation::Clock> clock) {
    clock_ = std::move(clock);
    // The rule accepts any request, so one for a foreign origin also arrives here and gets 404. It
    // captures this object by pointer, which must therefore outlive the simulation's use of it.
    simulation.rule([](std::string_view, std::string_view) { return true; },
                    [this](vesk_part_http::client::Prepared prepared) { return answer(prepared); });
  }

 private:
  struct Entry {
    bool collection = false;
    Bytes bytes;
    int tag = 0;
    vesk_part_http::Duration written{};
  };

  // Reads zero until install() has supplied a clock, so files can be put before that.
  vesk_part_http::Duration now() const {
    return clock_ ? clock_->now() : vesk_part_http::Duration{};
  }
  // The wall time the hand-moved clock stands for.
  static vesk_part_http::WallTime wall(vesk_part_http::Duration at) {
    // A fixed starting point plus the simulated time makes Date and Last-Modified the same on each
    // run.
    return vesk_part_http::WallTime(std::chrono::seconds(1'780'000'000)) +
           std::chrono::duration_cast<std::chrono::microseconds>(at);
  }
  bool settling(const Entry& entry) const {
    // The bound is strict: a file written at 5000 ms is settling at 5999 ms and settled at 6000
    // ms.
    return settling_tags && now() - entry.written < std::chrono::seconds(1);
  }

  // The quotes belong to the tag, so number 7 gives "t7" including them.
  static std::string tag_text(int tag) { return "\"t" + std::to_string(tag) + "\""; }

  // A file body is read whole when the request arrives, in binary mode so that line ends stay as
  // they are. Other kinds of body count as empty.
  static Bytes body_of(const vesk_part_http::client::Prepared& prepared) {
    if (auto* bytes = std::get_if<std::shared_ptr<const Bytes>>(&prepared.body)) return **bytes;
    if (auto* file = std::get_if<vesk_part_http::client::PreparedFile>(&prepared.body)) {
      std::ifstream in(file->path, std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    return {};
  }

  // Gives the parent in the form of a collection key: "/dav/a/b/" is trimmed to "/dav/a/b" and cut
  // to "/dav/a/", and "/dav/x" gives "/dav/".
  static std::string parent_of(const std::string& path) {
    std::string trimmed = path;
    if (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed.substr(0, trimmed.rfind('/') + 1);
  }

  // Weak and strong forms share the number, so W/"t3" turns into "t3" after a second without a new
  // write.
  std::string etag_header(const Entry& entry) const {
    return weak_tags || settling(entry) ? "W/" + tag_text(entry.tag) : tag_text(entry.tag);
  }

  // Logs the call, offers it to the script, then serves it from the map by method. The server's
  // own refusals are HTTP statuses; an HttpError can come only from the script.
  std::expected<Reply, HttpError> answer(const vesk_part_http::client::Prepared& prepared) {
    Call call{prepared.method, prepared.url, prepared.headers, body_of(prepared), now(),
              prepared.hand_off};
    {
      // The lock ends with this block because the mutex is not recursive: a script that calls
      // count() or put_file() would otherwise lock it twice.
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    if (script) {
      if (auto scripted = script(call)) return *scripted;
    }
    // Held to the end, so that checking a condition and writing the entry form one step for
    // concurrent requests.
    std::lock_guard lock(mutex_);
    if (call.url.rfind(origin_, 0) != 0) return Reply::with_status(404);
    const std::string path = call.url.substr(origin_.size());
    // Both spellings are prepared, because clients may leave off a collection's slash: "/dav/a" is
    // looked up as "/dav/a/" first and then as "/dav/a".
    const std::string dir = path.back() == '/' ? path : path + "/";
    const std::string file = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    auto find = [&]() -> std::map<std::string, Entry>::iterator {
      auto it = entries_.find(dir);
      return it != entries_.end() ? it : entries_.find(file);
    };
    if (call.method == "GET") {
      auto it = find();
      if (it == entries_.end()) return Reply::with_status(404);
      Reply reply;
      // Added before the condition is checked, so a 304 carries the tag as well.
      if (!no_tags && !no_get_tags) reply.headers.emplace_back("ETag", etag_header(it->second));
      if (settling_tags) {
        reply.headers.emplace_back("Date", vesk_part_http::format_http_date(wall(now())));
        reply.headers.emplace_back("Last-Modified",
                                   vesk_part_http::format_http_date(wall(it->second.written)));
      }
      // Compares the text as it stands now: a tag remembered as W/"t3" no longer matches once the
      // file has settled to "t3", and the full body is sent.
      if (auto none = call.header("if-none-match"); none && *none == etag_header(it->second)) {
        reply.status = 304;
        return reply;
      }
      reply.headers.emplace_back("Content-Length", std::to_string(it->second.bytes.size()));
      if (!it->second.bytes.empty()) reply.chunks.push_back(it->second.bytes);
      return reply;
    }
    if (call.method == "PUT") {
      // The missing parent is reported before any precondition is looked at.
      if (!entries_.contains(parent_of(file))) return Reply::with_status(409);
      auto it = entries_.find(file);
      if (!ignore_preconditions) {
        if (auto none = call.header("if-none-match"); none && *none == "*" && it != entries_.end())
          return Reply::with_status(412);
        // A file that is absent, still settling or carrying another number fails the condition.
        if (auto match = call.header("if-match");
            match && (it == entries_.end() || settling(it->second) ||
                      *match != tag_text(it->second.tag)))
          return Reply::with_status(412);
      }
      const bool existed = it != entries_.end();
      // The number goes up even when the bytes are unchanged, so two writes never share a tag.
      entries_[file] = Entry{false, call.body, ++tags_, now()};
      Reply reply = Reply::with_status(existed ? 204 : 201);
      // With settling_tags on, this tag is weak, as the file was written at this very moment.
      if (!no_tags) reply.headers.emplace_back("ETag", etag_header(entries_[file]));
      return reply;
    }
    if (call.method == "MKCOL") {
      // A file of the same name blocks the collection too, since find() tries both spellings.
      if (find() != entries_.end()) return Reply::with_status(405);
      if (!entries_.contains(parent_of(dir))) return Reply::with_status(409);
      entries_[dir] = Entry{true, {}, 0, now()};
      return Reply::with_status(201);
    }
    if (call.method == "DELETE") {
      auto it = find();
      if (it == entries_.end()) return Reply::with_status(404);
      // A copy, because erasing destroys the node that holds the key while the predicate still
      // compares against it.
      const std::string key = it->first;
      std::erase_if(entries_, [&](const auto& entry) { return entry.first.rfind(key, 0) == 0; });
      return Reply::with_status(204);
    }
    if (call.method == "MOVE") {
      auto it = find();
      if (it == entries_.end()) return Reply::with_status(404);
      // A missing header becomes empty text, which fails the origin check and gives 502.
      const std::string destination = call.header("destination").value_or("");
      if (destination.rfind(origin_, 0) != 0) return Reply::with_status(502);
      const std::string target = destination.substr(origin_.size());
      if (!entries_.contains(parent_of(target))) return Reply::with_status(409);
      const bool exists = entries_.contains(target);
      // No Overwrite header means T, so an existing target is replaced unless the client sends F.
      if (exists && call.header("overwrite").value_or("T") == "F") return Reply::with_status(412);
      // Copied out before the erase frees it. Tag and write time travel along, so a file tagged
      // "t3" is still "t3" at its new path.
      Entry moved = it->second;
      entries_.erase(it);
      entries_[target] = std::move(moved);
      return Reply::with_status(exists ? 204 : 201);
    }
    if (call.method == "PROPFIND") {
      auto it = find();
      if (it == entries_.end()) return Reply::with_status(404);
      std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
      auto describe = [&](const std::string& key, const Entry& entry) {
        // The href is the path without the origin, which leaves the client to resolve it against
        // the request.
        xml += "<D:response><D:href>" + key + "</D:href><D:propstat><D:prop>";
        xml += entry.collection ? "<D:resourcetype><D:collection/></D:resourcetype>"
                                : "<D:resourcetype/>";
        // no_get_tags is deliberately not consulted here: listings are then the one place to read
        // a file's tag without writing it.
        if (!entry.collection && !no_tags)
          xml += "<D:getetag>" + etag_header(entry) + "</D:getetag>";
        xml += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
      };
      describe(it->first, it->second);
      // A missing Depth is taken as 1; any other value lists the requested entry alone.
      if (call.header("depth").value_or("1") == "1" && it->second.collection) {
        for (const auto& [key, entry] : entries_) {
          // Keeps direct children: for "/dav/", the key "/dav/a/" has that parent and is listed,
          // while "/dav/a/b" belongs to "/dav/a/" and is not.
          if (key != it->first && key.rfind(it->first, 0) == 0 && parent_of(key) == it->first) {
            describe(key, entry);
          }
        }
      }
      xml += "</D:multistatus>";
      return Reply::with_status(207).chunk(xml);
    }
    return Reply::with_status(405);
  }

  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::vector<Call> calls_;
  // One counter for all files that never goes back, so a file deleted and created again gets a
  // fresh tag.
  int tags_ = 0;
  std::shared_ptr<const vesk_part_http::simulation::Clock> clock_;
};

// A client on a simulation with a hand-moved clock, and a runner that drives one task to its end
// by running the executor and moving the clock a millisecond at a time.
class Rig {
 public:
  // Simulation, server and client share one clock, so delays, tag ages and logged times agree.
  Rig() : clock(std::make_shared<vesk_part_http::simulation::ManualClock>()), simulation(clock) {
    session.set_simulation(simulation);
    dav.install(simulation, clock);
  }

  // Clients built here share the session, clock and server, so a second one can play another
  // device working on the same files.
  client::Client client(policy::Policy policy = policy::Policy::defaults(),
                        client::Authentication authentication = {}) const {
    return client::Client::builder(*endpoint::Endpoint::make(dav.base()))
        .session(session)
        .clock(clock)
        .policy(policy)
        .authentication(std::move(authentication))
        .build();
  }

  template <typename T>
  T run(vesk_async::Task<T> task) {
    std::optional<T> out;
    // The task and the slot are passed as parameters because a coroutine keeps those in its frame,
    // whereas captures would die with the temporary lambda at the end of this statement.
    executor.spawn([](vesk_async::Task<T> inner, std::optional<T>& slot) -> vesk_async::Task<void> {
      slot.emplace(co_await std::move(inner));
    }(std::move(task), out));
    // Simulated time only; a bound on steps keeps a stuck task from hanging the test.
    for (int step = 0; step < 400000 && !out; ++step) {
      executor.run_until_idle();
      if (out) break;
      // A zero advance and another idle run come first, so a task that can finish at the current
      // reading does so before a millisecond is added.
      clock->advance(0ms);
      executor.run_until_idle();
      if (out) break;
      clock->advance(1ms);
    }
    EXPECT_TRUE(out.has_value()) << "the task did not finish";
    return std::move(*out);
  }

  // Declared before the simulation, which is constructed from it; members are initialised in
  // declaration order.
  std::shared_ptr<vesk_part_http::simulation::ManualClock> clock;
  vesk_part_http::simulation::Simulation simulation;
  vesk_part_http::session::Session session;
  vesk_async::testing::TestExecutor executor;
  FakeDav dav;
};

}  // namespace vesk_webdav::testing
