// The WebDAV-backed store against the in-process DAV server of the client's tests.
#include <vesk_sync_webdav/webdav_store.hpp>

#include "../../vesk-webdav/tests/fake_dav.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <set>

namespace vesk_sync_webdav {
namespace {

using namespace std::chrono_literals;
using vesk_part_http::HttpError;
using vesk_sync::store::FileCreation;
using vesk_sync::store::ObjectRead;
using vesk_sync::store::StoreErrorKind;
using vesk_webdav::Error;
using vesk_webdav::WriteOutcome;
using vesk_webdav::testing::Call;
using vesk_webdav::testing::Reply;
using vesk_webdav::testing::Rig;
using Scripted = std::optional<std::expected<Reply, HttpError>>;

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(Convert, KindsAndRetryDelays) {
  // Some neighbouring inputs part ways here. A full disk (ENOSPC) is insufficient_storage while
  // EIO is other; an oversized body is limit while a failed connection is unavailable. Among the
  // statuses, 423, 429, 500 and the unknown 599 are unavailable, but 501 is a protocol failure and
  // 507 is insufficient_storage.
  const std::pair<Error, StoreErrorKind> cases[] = {
      {Error::InvalidEndpoint{}, StoreErrorKind::invalid},
      {Error::InvalidPath{}, StoreErrorKind::invalid},
      {Error::UnsafeHref{}, StoreErrorKind::invalid},
      {Error::InvalidEntityTag{}, StoreErrorKind::invalid},
      {Error::Xml{}, StoreErrorKind::protocol},
      {Error::Limit{}, StoreErrorKind::limit},
      {Error::LocalIo{std::error_code(ENOSPC, std::generic_category())},
       StoreErrorKind::insufficient_storage},
      {Error::LocalIo{std::error_code(EIO, std::generic_category())}, StoreErrorKind::other},
      {Error::Deferred{vesk_webdav::policy::NetworkState::Offline}, StoreErrorKind::unavailable},
      {Error::Transport{HttpError::body_too_large(9), WriteOutcome::NotSent},
       StoreErrorKind::limit},
      {Error::Transport{HttpError::connect(), WriteOutcome::NotSent}, StoreErrorKind::unavailable},
      {Error::Status{401, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::unauthorized},
      {Error::Status{403, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::forbidden},
      {Error::Status{404, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::not_found},
      {Error::Status{507, std::nullopt, WriteOutcome::NotSent},
       StoreErrorKind::insufficient_storage},
      {Error::Status{423, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::unavailable},
      {Error::Status{429, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::unavailable},
      {Error::Status{599, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::unavailable},
      {Error::Status{409, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::protocol},
      {Error::Status{501, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::protocol},
      {Error::Status{500, std::nullopt, WriteOutcome::NotSent}, StoreErrorKind::unavailable},
      {Error::Redirect{308, WriteOutcome::NotSent}, StoreErrorKind::protocol},
      {Error::Partial{}, StoreErrorKind::protocol},
      {Error::Protocol{}, StoreErrorKind::protocol},
  };
  for (const auto& [error, kind] : cases) {
    const StoreError converted = convert(error);
    EXPECT_EQ(converted.kind, kind) << error.debug();
    // The original error must travel along as the source. This is an assertion because the next
    // line dereferences the pointer.
    ASSERT_NE(converted.source_as<Error>(), nullptr);
    EXPECT_EQ(converted.source_as<Error>()->display(), error.display());
    EXPECT_EQ(converted.source->display(), error.display());
  }
  const StoreError busy = convert(Error::Status{503, 7s, WriteOutcome::NotSent});
  EXPECT_EQ(busy.display(), "store.unavailable");
  EXPECT_EQ(busy.retry_after, 7s);
  // The delay is taken over whatever the status is: a 400 with three seconds keeps them, although
  // its kind need not be one that suggests trying again. A redirect has no delay to pass on.
  EXPECT_EQ(convert(Error::Status{400, 3s, WriteOutcome::NotSent}).retry_after, 3s);
  EXPECT_FALSE(convert(Error::Redirect{301, WriteOutcome::NotSent}).retry_after);
}

TEST(WebDavStore, DirectoriesAndListings) {
  Rig rig;
  WebDavStore store(rig.client());
  EXPECT_EQ(store.endpoint(), "https://dav.test/dav/");
  ASSERT_TRUE(rig.run(store.ensure_directory({"a", "b"})));
  // The complete list of requests is compared, so this also shows that new folders are made from
  // the outside in, with one MKCOL each, a trailing slash and no lookup before or after.
  std::vector<std::string> mkcols;
  for (const Call& call : rig.dav.calls()) mkcols.push_back(call.method + " " + call.url);
  EXPECT_EQ(mkcols, (std::vector<std::string>{"MKCOL https://dav.test/dav/a/",
                                              "MKCOL https://dav.test/dav/a/b/"}));
  // Existing folders are confirmed with a depth-0 PROPFIND.
  ASSERT_TRUE(rig.run(store.ensure_directory({"a", "b", "c"})));
  // Two lookups, for a and a/b. The folder c was created by its own MKCOL and needs no
  // confirmation.
  EXPECT_EQ(rig.dav.count("PROPFIND"), 2u);
  EXPECT_TRUE(rig.dav.exists("/dav/a/b/c/"));

  rig.dav.put_file("/dav/a/plain", "x");
  // A script sees a request before the fake server does. Returning a reply or an error settles the
  // request; returning nullopt leaves it to the fake's normal handling. Here just the MKCOL on the
  // name held by a plain file is answered with 409.
  rig.dav.script = [](const Call& call) -> Scripted {
    if (call.method == "MKCOL" && call.url.ends_with("/plain/")) return Reply::with_status(409);
    return std::nullopt;
  };
  EXPECT_EQ(rig.run(store.ensure_directory({"a", "plain"})).error().kind,
            StoreErrorKind::incomplete_listing);
  rig.dav.script = nullptr;

  rig.dav.put_file("/dav/a/f%20x.json", "{}");
  auto members = rig.run(store.index({"a"}));
  ASSERT_TRUE(members) << members.error().display();
  std::map<std::string, std::optional<std::string>> found(members->begin(), members->end());
  // The three members are "b/", "plain" and "f x.json": the folder itself is not listed, nor is c,
  // which lies one level deeper. Names come back percent-decoded, and a folder is told from a file
  // by its trailing slash.
  EXPECT_EQ(found.size(), 3u);
  EXPECT_EQ(found["f x.json"], rig.dav.tag_of("/dav/a/f%20x.json"));
  EXPECT_TRUE(found.contains("b/"));
  EXPECT_EQ(found["plain"], rig.dav.tag_of("/dav/a/plain"));
  auto names = rig.run(store.list({"a"}));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), 3u);
  // A folder that does not exist is an error and not an empty list, so a caller can tell "nothing
  // there" from "no such folder".
  EXPECT_EQ(rig.run(store.list({"none"})).error().kind, StoreErrorKind::not_found);
}

TEST(WebDavStore, IndexRefusesUnconfirmedListings) {
  Rig rig;
  WebDavStore store(rig.client());
  auto answer = std::make_shared<std::string>();
  // Every request gets a multistatus built around the current text of answer. The string is
  // shared, so a test case swaps the body without installing a new script.
  rig.dav.script = [answer](const Call&) -> Scripted {
    return Reply::with_status(207).chunk(R"(<d:multistatus xmlns:d="DAV:">)" + *answer +
                                         "</d:multistatus>");
  };
  // With a status the entry carries it for the whole response and the properties are ignored;
  // without one the properties are wrapped in a propstat with 200.
  auto entry = [](std::string href, std::string props, std::string status = "") {
    std::string xml = "<d:response><d:href>" + href + "</d:href>";
    if (!status.empty()) return xml + "<d:status>" + status + "</d:status></d:response>";
    return xml + "<d:propstat><d:prop>" + props +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  };
  const std::string folder = entry("/dav/f/", "<d:resourcetype><d:collection/></d:resourcetype>");
  auto kind = [&](std::string xml) {
    *answer = std::move(xml);
    auto result = rig.run(store.index({"f"}));
    return result ? std::string("ok") : result.error().display();
  };
  // A listing counts as confirmed only if it contains the folder's own entry. Here a member is
  // listed without it, so the result is an error instead of a possibly partial index.
  EXPECT_EQ(kind(entry("/dav/f/x", "")), "store.incomplete_listing");
  // The folder's entry is present this time, but one member with a failed status is enough to
  // refuse the whole listing.
  EXPECT_EQ(kind(folder + entry("/dav/f/x", "", "HTTP/1.1 404 Not Found")),
            "store.incomplete_listing");
  // The folder's entry must name the folder with its trailing slash: /dav/f does not confirm
  // /dav/f/.
  EXPECT_EQ(kind(entry("/dav/f", "<d:resourcetype><d:collection/></d:resourcetype>")),
            "store.incomplete_listing");
  // Unusable tags do not spoil a listing. The weak tag and the one without quotes are reported as
  // no tag, and the spaces around the third are trimmed, which leaves "s" in its quotes.
  EXPECT_EQ(kind(folder + entry("/dav/f/x", "<d:getetag>W/\"w\"</d:getetag>") +
                 entry("/dav/f/y", "<d:getetag>bare</d:getetag>") +
                 entry("/dav/f/z", "<d:getetag> \"s\" </d:getetag>")),
            "ok");
  // The same answer is indexed a second time because the helper returns just the outcome and drops
  // the members.
  auto members = rig.run(store.index({"f"}));
  ASSERT_TRUE(members);
  EXPECT_EQ(*members, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                          {"x", std::nullopt}, {"y", std::nullopt}, {"z", "\"s\""}}));
}

TEST(WebDavStore, ObjectsAndDocuments) {
  Rig rig;
  WebDavStore store(rig.client());
  ASSERT_TRUE(rig.run(store.ensure_directory({"d"})));
  EXPECT_EQ(rig.run(store.get({"d"}, "n")).value(), std::nullopt);
  EXPECT_FALSE(rig.run(store.delete_object({"d"}, "n")).value());
  // The result of create says whether the object was already there, not whether it was written.
  // The first call stores "one" and gives false; the second gives true and leaves "one" in place,
  // as the read below shows.
  EXPECT_FALSE(rig.run(store.create({"d"}, "n", bytes("one"))).value());
  EXPECT_TRUE(rig.run(store.create({"d"}, "n", bytes("two"))).value());
  EXPECT_EQ(rig.run(store.get({"d"}, "n")).value(), bytes("one"));
  ASSERT_TRUE(rig.run(store.put({"d"}, "n", bytes("three"))));

  auto version = rig.run(store.version({"d"}, "n"));
  ASSERT_TRUE(version && *version);
  EXPECT_EQ((*version)->bytes, bytes("three"));
  const std::string tag = (*version)->etag;
  // The tag belongs to "three". The first replace matches it and stores "four", which changes the
  // tag, so the same call with "five" gives false. Without a tag, replace demands that the
  // document is absent, so "six" is turned down too.
  EXPECT_TRUE(rig.run(store.replace({"d"}, "n", tag, bytes("four"))).value());
  EXPECT_FALSE(rig.run(store.replace({"d"}, "n", tag, bytes("five"))).value());
  EXPECT_FALSE(rig.run(store.replace({"d"}, "n", std::nullopt, bytes("six"))).value());
  // A tag that cannot guard a write is an error of kind invalid, not a false result: first one
  // without quotes, then a weak one.
  EXPECT_EQ(rig.run(store.replace({"d"}, "n", "no quotes", bytes("x"))).error().kind,
            StoreErrorKind::invalid);
  EXPECT_EQ(rig.run(store.replace({"d"}, "n", "W/\"t1\"", bytes("x"))).error().kind,
            StoreErrorKind::invalid);
  // One check for all the calls since "four" was stored: none of the refused writes left a trace.
  EXPECT_EQ(rig.dav.content("/dav/d/n"), bytes("four"));
  EXPECT_EQ(rig.run(store.version({"d"}, "gone")).value(), std::nullopt);

  const std::string current = rig.dav.tag_of("/dav/d/n");
  EXPECT_EQ(rig.run(store.read_object({"d"}, "n", current)).value(),
            ObjectRead{ObjectRead::Unchanged{}});
  EXPECT_EQ(rig.run(store.read_object({"d"}, "n", "\"old\"")).value(),
            (ObjectRead{ObjectRead::Found{bytes("four"), current}}));
  // The known tag has to match in its strong form. The weak spelling of the current tag does not
  // count as unchanged, so the full bytes are returned with the strong tag.
  EXPECT_EQ(rig.run(store.read_object({"d"}, "n", "W/" + current)).value(),
            (ObjectRead{ObjectRead::Found{bytes("four"), current}}));
  EXPECT_EQ(rig.run(store.read_object({"d"}, "x", std::nullopt)).value(),
            ObjectRead{ObjectRead::Missing{}});
  EXPECT_TRUE(rig.run(store.delete_object({"d"}, "n")).value());

  EXPECT_EQ(rig.run(store.put({"d"}, "..", bytes(""))).error().kind, StoreErrorKind::invalid);
  EXPECT_EQ(rig.run(store.put({"missing"}, "n", bytes(""))).error().kind,
            StoreErrorKind::protocol);  // 409 from the server

  rig.dav.put_file("/dav/d/untagged", "x");
  rig.dav.no_tags = true;
  // A version is bytes plus a strong tag that can guard a later write. When neither the read nor
  // the listing supplies one, the call fails instead of returning bytes that could not be replaced
  // under a condition.
  EXPECT_EQ(rig.run(store.version({"d"}, "untagged")).error().kind, StoreErrorKind::protocol);
  rig.dav.no_tags = false;
  rig.dav.weak_tags = true;
  EXPECT_EQ(rig.run(store.version({"d"}, "untagged")).error().kind, StoreErrorKind::protocol);
}

TEST(WebDavStore, StatusFailuresCarryTheirDelay) {
  Rig rig;
  rig.dav.script = [](const Call& call) -> Scripted {
    if (call.url.ends_with("/busy")) return Reply::with_status(503).header("Retry-After", "60");
    if (call.url.ends_with("/odd")) return Reply::with_status(501);
    return std::nullopt;
  };
  WebDavStore store(rig.client());
  // An empty folder path addresses the endpoint's own folder, so this reads /dav/busy.
  auto busy = rig.run(store.get({}, "busy"));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind, StoreErrorKind::unavailable);
  EXPECT_EQ(busy.error().retry_after, 60s);
  EXPECT_EQ(rig.run(store.get({}, "odd")).error().kind, StoreErrorKind::protocol);
}

std::filesystem::path temp_file(std::string_view content) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "vesk-sync-webdav-XXXXXX").string();
  // The call fills in the X characters inside the string itself, so the pattern doubles as the
  // path that is returned. The file exists from then on, and the caller has to remove it.
  const int fd = ::mkstemp(pattern.data());
  EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
  return pattern;
}

// Counts what is left below the folder in which uploads are staged. The folder itself is excluded,
// since it may stay once a transfer is over.
std::size_t transfers_left(const Rig& rig) {
  std::size_t n = 0;
  for (const std::string& p : rig.dav.paths()) {
    n += p.starts_with("/dav/vesk-transfers-v1/") && p != "/dav/vesk-transfers-v1/";
  }
  return n;
}

TEST(WebDavStore, FilesAreUploadedVerifiedAndMoved) {
  Rig rig;
  WebDavStore store(rig.client());
  ASSERT_TRUE(rig.run(store.ensure_directory({"f"})));
  const auto file = temp_file("file content");
  std::vector<std::uint64_t> reports;
  // The 100 is the largest size accepted. The file has 12 bytes, so it passes, and both the result
  // and the last progress report give 12.
  auto created = rig.run(store.create_file_with_progress(
      {"f"}, "a", file, 100, [&](std::uint64_t sent) { reports.push_back(sent); }));
  ASSERT_TRUE(created) << created.error().display();
  EXPECT_EQ(
      *created,
      (FileCreation{FileCreation::Created{12, vesk_sync::store::sha256(bytes("file content"))}}));
  EXPECT_EQ(reports.front(), 0u);
  EXPECT_EQ(reports.back(), 12u);
  EXPECT_EQ(rig.dav.content("/dav/f/a"), bytes("file content"));
  EXPECT_EQ(transfers_left(rig), 0u);

  // The destination is taken, which is a normal outcome and not an error. The staged upload must
  // be gone in this case as well.
  EXPECT_EQ(rig.run(store.create_file({"f"}, "a", file, 100)).value(),
            FileCreation{FileCreation::Exists{}});
  EXPECT_EQ(transfers_left(rig), 0u);

  const std::size_t before = rig.dav.calls().size();
  // With a limit of 11 the 12-byte file is refused from its local size: the number of calls stays
  // the same, so nothing was sent.
  EXPECT_EQ(rig.run(store.create_file({"f"}, "b", file, 11)).error().kind, StoreErrorKind::limit);
  EXPECT_EQ(rig.dav.calls().size(), before);
  EXPECT_EQ(rig.run(store.create_file({"f"}, "b", "/nonexistent/file", 11)).error().kind,
            StoreErrorKind::other);

  // The answer to the upload is lost, but the read-back shows the file: it is moved into place.
  // Each script acts on the first upload only.
  auto once = std::make_shared<bool>(true);
  // The flag is tested last in the condition, so other requests do not use it up; the exchange
  // turns it off with the first staged upload. The script stores the file itself before it reports
  // the lost connection.
  rig.dav.script = [&rig, once](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.find("vesk-transfers-v1") != std::string::npos &&
        std::exchange(*once, false)) {
      // Call URLs are absolute, while the fake keeps its files by path, so the scheme and host are
      // cut off: /dav/vesk-transfers-v1/ and what follows remain.
      rig.dav.put_file(call.url.substr(std::string("https://dav.test").size()), "file content");
      return std::unexpected(HttpError::io("connection reset"));
    }
    return std::nullopt;
  };
  EXPECT_TRUE(std::holds_alternative<FileCreation::Created>(
      rig.run(store.create_file({"f"}, "c", file, 100)).value().value));
  EXPECT_EQ(rig.dav.content("/dav/f/c"), bytes("file content"));

  // A read-back that differs from the local file is a protocol failure and is cleaned up.
  *once = true;
  rig.dav.script = [&rig, once](const Call& call) -> Scripted {
    if (call.method == "PUT" && call.url.find("vesk-transfers-v1") != std::string::npos &&
        std::exchange(*once, false)) {
      // The altered text has the same 12 bytes in length, so comparing sizes would not notice it;
      // the content itself has to be compared.
      rig.dav.put_file(call.url.substr(std::string("https://dav.test").size()), "file c0ntent");
      return Reply::with_status(201);
    }
    return std::nullopt;
  };
  EXPECT_EQ(rig.run(store.create_file({"f"}, "d", file, 100)).error().kind,
            StoreErrorKind::protocol);
  EXPECT_FALSE(rig.dav.exists("/dav/f/d"));
  EXPECT_EQ(transfers_left(rig), 0u);
  std::filesystem::remove(file);
}

// Each call addresses its own folder and name, whatever the call before it addressed, also in a
// store given a placement after a copy of it was used.
TEST(WebDavStore, DocumentCallsAddressTheirOwnFolderAndName) {
  Rig rig;
  WebDavStore store(rig.client());
  for (const FolderPath& folder : {FolderPath{"a"}, FolderPath{"b"}, FolderPath{"a", "x"}}) {
    ASSERT_TRUE(rig.run(store.ensure_directory(folder)));
  }
  struct Case {
    FolderPath folder;
    std::string name;
    std::string where;
  };
  // Neighbouring cases differ in folder, name or depth, so an address kept from the previous call
  // would show. The last case repeats the first: the first four documents are created without a
  // tag, and the fifth write replaces /dav/a/d under its current one.
  const Case cases[] = {{{"a"}, "d", "/dav/a/d"},
                        {{"b"}, "d", "/dav/b/d"},
                        {{"a"}, "e", "/dav/a/e"},
                        {{"a", "x"}, "d", "/dav/a/x/d"},
                        {{"a"}, "d", "/dav/a/d"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto before = rig.run(store.version(c.folder, c.name));
    ASSERT_TRUE(before);
    const std::optional<std::string> expected =
        *before ? std::optional<std::string>((*before)->etag) : std::nullopt;
    EXPECT_EQ(expected.has_value(), rig.dav.exists(c.where));
    EXPECT_TRUE(rig.run(store.replace(c.folder, c.name, expected, bytes(c.where))).value());
    auto after = rig.run(store.version(c.folder, c.name));
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->bytes, bytes(c.where));
    EXPECT_EQ((*after)->etag, rig.dav.tag_of(c.where));
  }
  // No call lost its folder and wrote to the top level.
  EXPECT_FALSE(rig.dav.exists("/dav/d"));

  // The placement is given to a copy of a store that has already served calls. For the copy,
  // folder a now means /dav/p/a, so the document at /dav/a/d is absent there, and the original
  // store still reads its own.
  auto placed = WebDavStore(store).with_private_directory("p", "s");
  ASSERT_TRUE(placed);
  EXPECT_EQ(rig.run(placed->version({"a"}, "d")).value(), std::nullopt);
  ASSERT_TRUE(rig.run(placed->ensure_directory({"a"})));
  EXPECT_TRUE(rig.run(placed->replace({"a"}, "d", std::nullopt, bytes("placed"))).value());
  EXPECT_TRUE(rig.dav.exists("/dav/p/a/d"));
  auto unplaced = rig.run(store.version({"a"}, "d"));
  ASSERT_TRUE(unplaced && *unplaced);
  EXPECT_EQ((*unplaced)->bytes, bytes("/dav/a/d"));
}

TEST(WebDavStore, PrivateFolderPlacement) {
  Rig rig;
  auto placed = WebDavStore(rig.client()).with_private_directory("p", "s");
  ASSERT_TRUE(placed);
  // Folders go below the private folder p unless their first segment is the shared folder s. The
  // comparison is exact, so "S" is an ordinary name and lands at p/S/a. The empty path becomes p
  // itself.
  EXPECT_EQ(placed->placed({"a"}), (FolderPath{"p", "a"}));
  EXPECT_EQ(placed->placed({"s", "a"}), (FolderPath{"s", "a"}));
  EXPECT_EQ(placed->placed({"S", "a"}), (FolderPath{"p", "S", "a"}));
  EXPECT_EQ(placed->placed({}), FolderPath{"p"});
  ASSERT_TRUE(rig.run(placed->ensure_directory({"x"})));
  EXPECT_TRUE(rig.dav.exists("/dav/p/x/"));
  // Documents are placed as folders are: under the private folder unless in the shared one.
  ASSERT_TRUE(rig.run(placed->ensure_directory({"s"})));
  EXPECT_TRUE(rig.dav.exists("/dav/s/"));
  const std::pair<FolderPath, std::string> documents[] = {{{"x"}, "/dav/p/x/d"},
                                                          {{"s"}, "/dav/s/d"}};
  for (const auto& [folder, where] : documents) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(rig.run(placed->replace(folder, "d", std::nullopt, bytes("one"))).value());
    EXPECT_TRUE(rig.dav.exists(where));
    auto version = rig.run(placed->version(folder, "d"));
    ASSERT_TRUE(version && *version);
    EXPECT_EQ((*version)->bytes, bytes("one"));
    EXPECT_EQ((*version)->etag, rig.dav.tag_of(where));
    EXPECT_TRUE(rig.run(placed->replace(folder, "d", (*version)->etag, bytes("two"))).value());
    auto now = rig.run(placed->read_now(folder, "d"));
    ASSERT_TRUE(now && *now);
    EXPECT_EQ((*now)->bytes, bytes("two"));
    EXPECT_EQ((*now)->etag, rig.dav.tag_of(where));
  }
  // The two names may not differ by case alone, and the next check shows that a name must be a
  // single segment.
  EXPECT_EQ(WebDavStore(rig.client()).with_private_directory("Data", "data").error().kind,
            StoreErrorKind::invalid);
  EXPECT_EQ(WebDavStore(rig.client()).with_private_directory("a/b", "s").error().kind,
            StoreErrorKind::invalid);
  EXPECT_EQ(WebDavStore(rig.client()).placed({"a"}), FolderPath{"a"});
}

TEST(WebDavStore, ReconcileAgainstAServerRefusingEveryWrite) {
  Rig rig;
  rig.dav.make_collection("/dav/f/");
  rig.dav.put_file("/dav/f/doc.json", "{}");
  rig.dav.script = [](const Call& call) -> Scripted {
    // The 412 is what a writer gets when its tag no longer matches. The script answers before the
    // fake stores anything, so the document and its tag never change.
    if (call.method == "PUT") return Reply::with_status(412);
    return std::nullopt;
  };
  auto store = std::make_shared<WebDavStore>(rig.client());
  auto result = rig.run(vesk_sync::documents::reconcile(
      store, {"f"}, "doc.json",
      [](const std::optional<Bytes>&) -> vesk_sync::store::StoreResult<Bytes> {
        return bytes("{\"a\":1}");
      }));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "store.unavailable");
  // Eight rounds of one read and one write, then reconcile gives up. The error is unavailable and
  // not protocol, the kind also used for passing server trouble.
  EXPECT_EQ(rig.dav.count("GET"), 8u);
  EXPECT_EQ(rig.dav.count("PUT"), 8u);
  for (const Call& call : rig.dav.calls()) {
    if (call.method == "PUT") {
      EXPECT_EQ(call.header("if-match"), rig.dav.tag_of("/dav/f/doc.json"));
    }
  }
}

// A merge that keeps the union of the lines held and the lines read, as a device would.
vesk_sync::documents::Merge union_merge(std::shared_ptr<std::set<std::string>> held) {
  // The set is shared with the caller and grows: lines read from the server stay in it for later
  // merges. The set is sorted, so equal lines give equal bytes; b and a become "a\nb\n". A line
  // counts once its newline is read, and an absent document adds nothing.
  return [held](const std::optional<Bytes>& remote) -> vesk_sync::store::StoreResult<Bytes> {
    if (remote) {
      std::string line;
      for (std::uint8_t c : *remote) {
        if (c != '\n') {
          line.push_back(static_cast<char>(c));
        } else {
          held->insert(std::exchange(line, {}));
        }
      }
    }
    std::string text;
    for (const std::string& line : *held) text += line + "\n";
    return bytes(text);
  };
}

TEST(WebDavStore, DocumentsOnServersWithoutStrongTagsOnReads) {
  for (bool settling : {false, true}) {
    SCOPED_TRACE(settling ? "weak for a second after a change" : "tags only in listings");
    Rig rig;
    // One server type per pass: without settling tags, reads carry no tag at all; with them, a tag
    // is weak until the document has been left alone for a while.
    rig.dav.no_get_tags = !settling;
    rig.dav.settling_tags = settling;
    rig.dav.make_collection("/dav/f/");
    auto store = std::make_shared<WebDavStore>(rig.client());
    auto held = std::make_shared<std::set<std::string>>(std::set<std::string>{"a"});
    auto first = rig.run(vesk_sync::documents::reconcile(store, {"f"}, "doc", union_merge(held)));
    ASSERT_TRUE(first) << first.error().display() << " " << cause(first.error()).value_or("");
    EXPECT_EQ(first->etag, rig.dav.tag_of("/dav/f/doc"));
    // The merge holds the same set, so a line added here is part of the next reconcile, which must
    // now replace an existing document under a strong tag that the plain read did not supply.
    held->insert("b");
    auto second = rig.run(vesk_sync::documents::reconcile(store, {"f"}, "doc", union_merge(held)));
    ASSERT_TRUE(second) << second.error().display() << " " << cause(second.error()).value_or("");
    EXPECT_EQ(second->bytes, bytes("a\nb\n"));
    EXPECT_EQ(second->etag, rig.dav.tag_of("/dav/f/doc"));
    EXPECT_EQ(rig.dav.content("/dav/f/doc"), bytes("a\nb\n"));
  }
}

TEST(WebDavStore, ReadsNowWithoutWaitingForATagToSettle) {
  Rig rig;
  rig.dav.make_collection("/dav/f/");
  WebDavStore store(rig.client());
  EXPECT_EQ(rig.run(store.read_now({"f"}, "gone")).value(), std::nullopt);

  // Strong at once: the tag with the bytes, in one read.
  rig.dav.put_file("/dav/f/strong", "s");
  auto strong = rig.run(store.read_now({"f"}, "strong"));
  ASSERT_TRUE(strong && *strong);
  EXPECT_EQ((*strong)->bytes, bytes("s"));
  EXPECT_EQ((*strong)->etag, rig.dav.tag_of("/dav/f/strong"));

  // Weak within a second of a change: the bytes without a tag, and when the tag settles; after
  // that a strong tag. No wait was made.
  rig.dav.settling_tags = true;
  rig.dav.put_file("/dav/f/fresh", "f");
  // Both values are taken before the call so that the checks can show one GET and almost no time
  // passing on the rig's clock.
  const auto gets = rig.dav.count("GET");
  const auto at = rig.clock->now();
  auto fresh = rig.run(store.read_now({"f"}, "fresh"));
  ASSERT_TRUE(fresh && *fresh);
  EXPECT_EQ((*fresh)->bytes, bytes("f"));
  EXPECT_EQ((*fresh)->etag, std::nullopt);
  // In place of the missing tag the caller learns how long to wait before asking again.
  EXPECT_EQ((*fresh)->settle, kSettle);
  EXPECT_EQ(rig.dav.count("GET") - gets, 1u);
  EXPECT_LT(rig.clock->now() - at, 100ms);
  // The rig's clock is moved by hand; the fake's tags follow it, so the same document now reads
  // with a strong tag.
  rig.clock->advance(kSettle);
  auto settled = rig.run(store.read_now({"f"}, "fresh"));
  ASSERT_TRUE(settled && *settled);
  EXPECT_EQ((*settled)->etag, rig.dav.tag_of("/dav/f/fresh"));

  // No tag on reads (tags only in listings): confirmed through the listing, as `version` does.
  rig.dav.settling_tags = false;
  rig.dav.no_get_tags = true;
  auto listed = rig.run(store.read_now({"f"}, "strong"));
  ASSERT_TRUE(listed && *listed);
  EXPECT_EQ((*listed)->etag, rig.dav.tag_of("/dav/f/strong"));
}

TEST(WebDavStore, ProtocolFailuresSayWhatWasWrong) {
  struct Case {
    std::function<void(vesk_webdav::testing::FakeDav&)> setup;
    std::string cause;
    // The server has strong tags; the document only kept changing.
    bool changing = false;
  };
  const Case cases[] = {
      {[](auto& dav) { dav.weak_tags = true; },
       "the server sent a weak entity tag, and getetag is weak"},
      {[](auto& dav) { dav.no_tags = true; },
       "the answer has no ETag header, and the listing has no getetag"},
      // Another device writes the document at every read, on a server whose tags settle a
      // second after a change.
      {[](auto& dav) {
         // The rewrite happens before the GET is answered, so each read finds a document that has
         // just changed. Waiting does not help, because the next read changes it again.
         dav.settling_tags = true;
         dav.script = [&dav](const Call& call) -> std::optional<std::expected<Reply, HttpError>> {
           if (call.method == "GET") dav.put_file("/dav/doc", "again");
           return std::nullopt;
         };
       },
       "the server sent a weak entity tag, and getetag is weak, also after two waits of 1.1 s",
       true},
  };
  for (const Case& each : cases) {
    Rig rig;
    WebDavStore store(rig.client());
    rig.dav.put_file("/dav/doc", "x");
    // The document is stored before the server's behaviour is altered, and a fresh rig per case
    // keeps one case's settings out of the next.
    each.setup(rig.dav);
    auto version = rig.run(store.version({}, "doc"));
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().display(), "store.protocol");
    EXPECT_EQ(cause(version.error()), each.cause);
    // Just the third case counts as changing. The flag separates a document that is busy from a
    // server that has no strong tags to give.
    EXPECT_EQ(kept_changing(version.error()), each.changing) << each.cause;
  }
  EXPECT_FALSE(kept_changing(StoreError::of(StoreErrorKind::protocol)));
  // A plain status failure has no wrong tag to describe, so it gives no cause, and neither does an
  // error without a source.
  EXPECT_EQ(cause(convert(Error::Status{404, std::nullopt, WriteOutcome::NotSent})), std::nullopt);
  EXPECT_EQ(cause(StoreError::of(StoreErrorKind::protocol)), std::nullopt);
}

// A server that accepts two writes made with the same tag at once lets the later one overwrite
// the earlier after its writer confirmed it. That writer's receipt then differs from the
// server's tag, so its next sync reconciles again and brings its lines back.
TEST(WebDavStore, OverwrittenWriteIsRestoredByTheNextSync) {
  Rig rig;
  rig.dav.make_collection("/dav/f/");
  rig.dav.put_file("/dav/f/doc", "base\n");
  auto store = std::make_shared<WebDavStore>(rig.client());
  auto first_held = std::make_shared<std::set<std::string>>(std::set<std::string>{"first"});
  auto second_held = std::make_shared<std::set<std::string>>(std::set<std::string>{"second"});

  // The second writer has read the document and merged it, and is about to write.
  auto seen = rig.run(store->version({"f"}, "doc"));
  ASSERT_TRUE(seen && *seen);
  auto second_bytes = union_merge(second_held)((*seen)->bytes);
  ASSERT_TRUE(second_bytes);
  // The first writer reconciles in full and keeps the tag as its receipt.
  auto first =
      rig.run(vesk_sync::documents::reconcile(store, {"f"}, "doc", union_merge(first_held)));
  ASSERT_TRUE(first);
  const std::string receipt = first->etag;
  // The second write, made with the tag read before, is accepted all the same.
  rig.dav.ignore_preconditions = true;
  EXPECT_TRUE(rig.run(store->replace({"f"}, "doc", (*seen)->etag, *second_bytes)).value());
  rig.dav.ignore_preconditions = false;
  // The second writer merged from "base" alone, so the line "first" is now lost on the server
  // although its writer saw it stored.
  EXPECT_EQ(rig.dav.content("/dav/f/doc"), bytes("base\nsecond\n"));

  // The first writer's next sync: the listed tag is not its receipt, so it reconciles.
  auto members = rig.run(store->index({"f"}));
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 1u);
  ASSERT_NE(members->front().second, receipt);
  // The first writer still holds base and first from its earlier merge. Reading the current copy
  // adds second, so the union has all three lines and nothing of the second writer's is lost in
  // turn.
  auto restored =
      rig.run(vesk_sync::documents::reconcile(store, {"f"}, "doc", union_merge(first_held)));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->bytes, bytes("base\nfirst\nsecond\n"));
  EXPECT_EQ(rig.dav.content("/dav/f/doc"), bytes("base\nfirst\nsecond\n"));
}

}  // namespace
}  // namespace vesk_sync_webdav
