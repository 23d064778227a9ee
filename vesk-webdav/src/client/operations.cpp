// The client's operations on resources: one exchange each for reads, writes, collections,
// deletion, moves and listings; streamed reads and uploads; the collection check and the folder
// probe.
#include "state.hpp"

#include <vesk_async/waker.hpp>
#include <vesk_part_http/http_date.hpp>
#include <vesk_part_http/url.hpp>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <coroutine>
#include <limits>

namespace vesk_webdav::client {

using endpoint::ResourcePath;
using vesk_part_http::HttpError;
using vesk_part_http::Request;

namespace {

// The exchange keeps only a span over its accepted statuses while its coroutine is suspended, so
// these sets must outlive every request. Namespace-scope constants do; a local array in put_on or
// mkcol_on would be gone once the function had returned its future.
constexpr std::array<std::uint16_t, 1> k200{200};
constexpr std::array<std::uint16_t, 2> k200or304{200, 304};
constexpr std::array<std::uint16_t, 3> kWritten{200, 201, 204};
constexpr std::array<std::uint16_t, 1> k201{201};
constexpr std::array<std::uint16_t, 2> kDeleted{200, 204};
constexpr std::array<std::uint16_t, 2> kMoved{201, 204};
constexpr std::array<std::uint16_t, 1> k207{207};

// Text made only of slashes becomes empty, so the root path "/" compares as "".
std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Gives the bare unexpected value, so a coroutine of any result type can co_return it.
std::unexpected<Error> protocol(std::string cause) {
  return std::unexpected(Error(Error::Protocol{std::move(cause)}));
}

// A failed future, for a request refused before it is made.
Future<Response> refused_now(Error error) {
  // Being a coroutine lets put_on, a plain function, hand back an ordinary future that carries the
  // error.
  co_return std::unexpected(std::move(error));
}

// The operations that only check the final status hand the check to the exchange: one coroutine
// per request instead of two.
Future<Response> get_on(std::shared_ptr<State> state, ResourcePath path,
                        std::optional<EntityTag> tag) {
  // A 304 is accepted only when a tag was sent. Without one, the exchange reports a 304 as a
  // status error, so callers that pass no tag can take any success as a 200 with its body.
  Headers headers;
  if (tag) headers.emplace_back("If-None-Match", tag->text());
  std::span<const std::uint16_t> accepted =
      tag ? std::span<const std::uint16_t>(k200or304) : std::span<const std::uint16_t>(k200);
  // A read can be repeated, so it is marked retryable: transient statuses and time-outs are tried
  // again within the policy's budget.
  return exchange_shared_on(std::move(state), Method::GET, std::move(path), std::move(headers),
                            nullptr, true, accepted, WriteOutcome::NotSent);
}

// Bytes to send, in the shared form the exchange takes (none when empty).
std::shared_ptr<const Bytes> shared(Bytes bytes) {
  return bytes.empty() ? nullptr : std::make_shared<const Bytes>(std::move(bytes));
}

// The write's condition and body type go straight into each send's headers.
Future<Response> put_on(std::shared_ptr<State> state, ResourcePath path,
                        std::shared_ptr<const Bytes> bytes, WritePrecondition precondition) {
  // The check must come before the exchange, because attempt_request ignores the result of
  // append_condition. An IfMatch with a missing or weak tag would otherwise go out with no
  // condition header at all and overwrite whatever is there.
  if (auto checked = check_condition(precondition); !checked) {
    return refused_now(std::move(checked.error()));
  }
  // A write is not retried: after a lost answer the server may already have stored it, and a
  // second send under the same condition would then be refused because of the first. A Digest
  // challenge is still answered, from the same shared buffer.
  return exchange_shared_on(std::move(state), Method::PUT, std::move(path), {}, std::move(bytes),
                            false, kWritten, WriteOutcome::MayHaveApplied, std::move(precondition),
                            "application/octet-stream");
}

// Only 201 counts as made. A collection that already exists comes back as an error carrying the
// server's status, and probe_on looks for 405 there.
Future<Response> mkcol_on(std::shared_ptr<State> state, ResourcePath path) {
  return exchange_on(std::move(state), Method::MKCOL, std::move(path), {}, {}, false, k201,
                     WriteOutcome::MayHaveApplied);
}

// Unlike put_on, this awaits the exchange without a list of accepted statuses, because a 207 has
// to reach mutation_status_on with its body. The path is copied into the exchange since it is
// needed again to read that answer.
Future<Response> delete_on(std::shared_ptr<State> state, ResourcePath path,
                           WritePrecondition precondition) {
  Result<Headers> headers = condition_headers(precondition);
  if (!headers) co_return std::unexpected(std::move(headers.error()));
  Result<Response> response =
      co_await exchange_on(state, Method::DELETE, path, std::move(*headers), {}, false);
  if (!response) co_return response;
  // A 207 to a DELETE means that some members could not be removed. It becomes a Partial error
  // with the parsed records, although the status itself is in the 2xx range.
  if (auto checked = mutation_status_on(*state, *response, path, kDeleted); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  co_return response;
}

Future<Response> move_on(std::shared_ptr<State> state, ResourcePath source,
                         ResourcePath destination, bool overwrite) {
  // With "F" the server must refuse the move when the destination exists, answering 412; with "T"
  // it replaces what is there.
  Headers headers{{"Destination", state->endpoint.url(destination)},
                  {"Overwrite", overwrite ? "T" : "F"}};
  Result<Response> response =
      co_await exchange_on(state, Method::MOVE, source, std::move(headers), {}, false);
  if (!response) co_return response;
  // A 207 is read against the source's URL, the one the request was sent to.
  if (auto checked = mutation_status_on(*state, *response, source, kMoved); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  co_return response;
}

// The URL's path without trailing "/" characters; none when the text does not read as a URL.
std::optional<std::string> bare_path(std::string_view url) {
  // Only the path is kept, so scheme and host play no part in comparisons made with the result:
  // "/dav/notes/" and "/dav/notes" both give "/dav/notes".
  auto parsed = vesk_part_http::url::Url::parse(url);
  if (!parsed) return std::nullopt;
  return strip_trailing_slashes(parsed->path());
}

Future<multistatus::MultiStatus> propfind_on(std::shared_ptr<State> state, ResourcePath path,
                                             std::uint8_t depth) {
  // One URL serves as the base for parsing the answer and as the reference for the member check
  // below.
  const std::string request_url = state->endpoint.url(path);
  // The depth is expected to be 0 or 1. Any other value is sent as "1", but the check at the end
  // lets members through only when the depth is exactly 1.
  Headers headers{{"Depth", depth == 0 ? "0" : "1"},
                  {"Content-Type", "application/xml; charset=utf-8"}};
  const std::string_view body_text = multistatus::kPropfindBody;
  // PROPFIND changes nothing on the server, so it may be retried like a GET.
  Result<Response> response =
      co_await exchange_on(state, Method::PROPFIND, path, std::move(headers),
                           Bytes(body_text.begin(), body_text.end()), true);
  if (!response) co_return std::unexpected(std::move(response.error()));
  // Only 207 carries a listing; a plain 200 is refused here before its body is parsed.
  if (auto checked = Client::status(*response, k207, WriteOutcome::NotSent); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  auto parsed =
      multistatus::MultiStatus::parse(response->body, state->endpoint, request_url, state->limits);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  // The answer may describe only the requested resource and, at depth 1, its direct members.
  const std::optional<std::string> requested = bare_path(request_url);
  if (!requested) co_return protocol("the request URL does not parse");
  // One href outside the allowed range fails the whole listing rather than being skipped, so
  // callers get either a fully checked listing or none.
  for (const multistatus::Resource& resource : parsed->resources) {
    const std::optional<std::string> own = bare_path(resource.href);
    if (!own) co_return protocol("an href of the listing does not parse as a URL");
    // The collection itself is normally listed beside its members, with or without its trailing
    // slash.
    if (*own == *requested) continue;
    // The added slash keeps siblings out. For "/dav/notes" the prefix is "/dav/notes/":
    // "/dav/notes/a" passes at depth 1, "/dav/notes2" lacks the prefix, and "/dav/notes/a/b" has a
    // further slash after it.
    const std::string prefix = *requested + "/";
    if (!own->starts_with(prefix) || depth != 1 ||
        own->find('/', prefix.size()) != std::string::npos) {
      co_return std::unexpected(Error(Error::UnsafeHref{}));
    }
  }
  co_return std::move(*parsed);
}

// The empty ResourcePath stands for the endpoint's own collection. The steps run from the request
// itself to the number of resources, their identity, their type and their status, and the first
// that fails gives the error.
Future<void> check_collection_on(std::shared_ptr<State> state) {
  Result<multistatus::MultiStatus> answer = co_await propfind_on(state, ResourcePath(), 0);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (answer->resources.size() != 1) {
    co_return protocol(fmt::format("the listing of the folder describes {} resources, not one",
                                   answer->resources.size()));
  }
  const multistatus::Resource& resource = answer->resources.front();
  // Here the whole address is compared, not just the path as in propfind_on, so a listing that
  // names another host is refused too.
  if (strip_trailing_slashes(resource.href) != strip_trailing_slashes(state->endpoint.text())) {
    co_return protocol("the listing of the folder describes another resource");
  }
  if (!resource.is_collection()) co_return protocol("the address is not a folder (collection)");
  // A resource without a status of its own passes; only a stated status other than 200 is refused.
  if (resource.status && *resource.status != 200) {
    co_return protocol(fmt::format("the listing gives the folder the status {}", *resource.status));
  }
  co_return Result<void>();
}

// What keeps an entity tag text from serving as a validator of exact bytes.
enum class TagProblem : std::uint8_t { Missing, Malformed, Weak };

// The problem has a meaning only while `strong` is empty. A default TagCheck therefore reads as a
// missing tag, which listed_tag uses when no resource was usable.
struct TagCheck {
  std::optional<EntityTag> strong;
  TagProblem problem = TagProblem::Missing;
};

// With the quotes as part of the text, "a1" is strong and W/"a1" is weak, while a1 without quotes
// is malformed.
TagCheck check_tag(const std::optional<std::string>& text) {
  if (!text) return {std::nullopt, TagProblem::Missing};
  auto parsed = EntityTag::parse(*text);
  if (!parsed) return {std::nullopt, TagProblem::Malformed};
  if (parsed->is_weak()) return {std::nullopt, TagProblem::Weak};
  // The problem value is only a filler here, as a strong tag is present.
  return {std::move(*parsed), TagProblem::Missing};
}

// Meant for a TagCheck without a strong tag. The results are string literals, so the view stays
// valid however long the caller keeps it.
std::string_view header_problem(TagProblem problem) {
  switch (problem) {
    case TagProblem::Missing:
      return "the answer has no ETag header";
    case TagProblem::Malformed:
      return "the ETag header is malformed";
    case TagProblem::Weak:
      break;
  }
  return "the server sent a weak entity tag";
}

std::string_view listing_problem(TagProblem problem) {
  switch (problem) {
    case TagProblem::Missing:
      return "the listing has no getetag";
    case TagProblem::Malformed:
      return "getetag is malformed";
    case TagProblem::Weak:
      break;
  }
  return "getetag is weak";
}

// The resource's getetag from a depth-0 listing.
Future<TagCheck> listed_tag(std::shared_ptr<State> state, ResourcePath path) {
  // At depth 0 propfind_on lets through only the requested resource, so the first record with a
  // usable status is the right one.
  auto answer = co_await propfind_on(state, std::move(path), 0);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  for (const multistatus::Resource& resource : answer->resources) {
    if (resource.status && *resource.status != 200) continue;
    co_return check_tag(resource.etag());
  }
  co_return TagCheck{};
}

// True when the answer's dates say the resource changed within the last second: its weak tag
// may then be one that turns strong a moment later.
bool changed_within_a_second(const Response& response) {
  // Both dates come from the same answer, so the client's clock does not matter. HTTP dates count
  // whole seconds: modified at 10:00:00 and answered at 10:00:01 is true, answered at 10:00:02 is
  // false. A missing or unreadable date gives false.
  const auto date = response.header("date");
  const auto modified = response.header("last-modified");
  if (!date || !modified) return false;
  const auto now = vesk_part_http::parse_http_date(*date);
  const auto changed = vesk_part_http::parse_http_date(*modified);
  return now && changed && *now - *changed <= std::chrono::seconds(1);
}

// Why a read could not be given a strong tag through the listing; `changing` when the resource
// changed during every check.
struct Unconfirmed {
  // A part of a sentence, which confirm_tag_on joins to the problem of the read's own header.
  std::string cause;
  bool weak = false;
  bool changing = false;
};

// Reads between two listings; their tag belongs to the bytes read when both show it. A change
// in between starts another round from the later listing.
Future<std::variant<TaggedBody, Unconfirmed>> confirm_by_listing(std::shared_ptr<State> state,
                                                                 ResourcePath path) {
  using Outcome = std::variant<TaggedBody, Unconfirmed>;
  // Bounds the work for a resource that keeps changing: at most 8 reads and 9 listings, since each
  // round's closing listing opens the next round.
  constexpr int kRounds = 8;
  auto listed = co_await listed_tag(state, path);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  for (int round = 0; round < kRounds; ++round) {
    if (!listed->strong) {
      // This is a value and not an error, so that confirm_tag_on can still decide to wait and try
      // again. Failed requests leave as errors.
      co_return Outcome(Unconfirmed{std::string(listing_problem(listed->problem)),
                                    listed->problem == TagProblem::Weak});
    }
    // A copy, because `listed` is overwritten by the later listing before the two are compared.
    const EntityTag before = *listed->strong;
    auto read = co_await get_on(state, path, std::nullopt);
    if (!read) co_return std::unexpected(std::move(read.error()));
    // The server may by now send a strong tag with the read itself. That tag came with these
    // bytes, so no second listing is needed.
    if (TagCheck own = check_tag(read->header("etag")); own.strong) {
      co_return Outcome(TaggedBody{std::move(read->body), std::move(*own.strong)});
    }
    listed = co_await listed_tag(state, path);
    if (!listed) co_return std::unexpected(std::move(listed.error()));
    // Example: listings "a", then "b" around the first read prove nothing about its bytes. The
    // next round starts from "b", reads again, and a third listing of "b" ties those bytes to "b".
    // A listing without a strong tag never equals `before`; the next round then reports it.
    if (listed->strong == before) co_return Outcome(TaggedBody{std::move(read->body), before});
  }
  co_return Outcome(
      Unconfirmed{"the resource changed during every check of its getetag", false, true});
}

// Goes on from `response`, a read of the path without a tag, as get_tagged describes.
Future<TaggedBody> confirm_tag_on(std::shared_ptr<State> state, ResourcePath path,
                                  Response response) {
  // Two waits allow three checks by listing, with 2.2 s of waiting in all. Each wait is longer
  // than the one second that changed_within_a_second looks at. The message below spells out "two
  // waits" and must follow a change of this number.
  constexpr int kWaits = 2;
  constexpr auto kSettle = std::chrono::milliseconds(1100);
  std::string cause;
  // The tags are strong, but the resource kept changing under every read.
  bool changing = false;
  for (int waits = 0;; ++waits) {
    // On the first turn this judges the read handed in, on later turns the fresh one made after
    // the wait.
    const TagCheck own = check_tag(response.header("etag"));
    if (own.strong) co_return TaggedBody{std::move(response.body), std::move(*own.strong)};

    // The bytes of `response` are not used from here on, only its headers: no listing came before
    // that read, so its bytes cannot be tied to a tag. The check makes reads of its own.
    auto confirmed = co_await confirm_by_listing(state, path);
    if (!confirmed) co_return std::unexpected(std::move(confirmed.error()));
    if (auto* tagged = std::get_if<TaggedBody>(&*confirmed)) co_return std::move(*tagged);
    const Unconfirmed& failed = std::get<Unconfirmed>(*confirmed);
    cause = fmt::format("{}, and {}", header_problem(own.problem), failed.cause);
    // Waiting helps only against a weak tag on a resource that has just changed. Missing or
    // malformed tags alone, or a weak tag on an older resource, end the loop at once.
    const bool settling =
        (own.problem == TagProblem::Weak || failed.weak) && changed_within_a_second(response);
    if (!settling) {
      changing = failed.changing;
      break;
    }
    if (waits == kWaits) {
      cause += fmt::format(", also after two waits of {:.1f} s",
                           std::chrono::duration<double>(kSettle).count());
      // Set although the tag may have stayed weak: each of the three reads showed a change within
      // the last second. The flag travels in the error, apart from its text.
      changing = true;
      break;
    }
    // Goes through the state's clock, so a clock given to the builder also governs this wait.
    co_await wait_on(state->clock, kSettle);
    auto again = co_await get_on(state, path, std::nullopt);
    if (!again) co_return std::unexpected(std::move(again.error()));
    response = std::move(*again);
  }
  co_return std::unexpected(Error(Error::Protocol{std::move(cause), changing}));
}

Future<TaggedBody> get_tagged_on(std::shared_ptr<State> state, ResourcePath path) {
  // The usual case costs one request; the listings are asked for only when the answer itself has
  // no strong tag.
  auto response = co_await get_on(state, path, std::nullopt);
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (auto tag = check_tag(response->header("etag")).strong) {
    co_return TaggedBody{std::move(response->body), std::move(*tag)};
  }
  co_return co_await confirm_tag_on(std::move(state), std::move(path), std::move(*response));
}

// Streams the body straight to the writer instead of going through the exchange, so admission and
// challenges are handled here and nothing is retried: bytes already written could not be taken
// back. The writer is held by reference and must outlive the future.
Future<void> read_file_on(std::shared_ptr<State> state, ResourcePath path, Writer& writer,
                          std::uint64_t maximum) {
  if (auto admitted = admit_on(*state); !admitted) co_return std::unexpected(admitted.error());
  auto transport = [](HttpError error) {
    return std::unexpected(Error(Error::Transport{std::move(error), WriteOutcome::NotSent}));
  };
  std::optional<std::expected<vesk_part_http::client::Streaming, HttpError>> sent;
  sent.emplace(co_await state->http.send_future(request_on(*state, Method::GET, path)));
  // The last argument of answer_challenge says whether an answer has already been refused. From
  // the second 401 on, only a challenge that calls the nonce stale gets another answer.
  for (int answers = 0; answers < kChallengeAnswers && *sent && (*sent)->head.status == 401;
       ++answers) {
    auto answer = answer_challenge(*state, Method::GET, state->endpoint.url(path),
                                   (*sent)->head.headers, answers > 0);
    if (!answer) break;
    // The refused answer may be dropped only now, after its headers were read for the challenge.
    sent.reset();
    sent.emplace(co_await state->http.send_future(request_on(*state, Method::GET, path, answer)));
  }
  std::expected<vesk_part_http::client::Streaming, HttpError>& head = *sent;
  if (!head) co_return transport(std::move(head.error()));
  if (head->head.status != 200) {
    // A response with status and headers but no body is enough for Client::status. As the status
    // is not 200, that check fails, so the code after this block sees only a 200.
    Response response;
    response.status = head->head.status;
    response.headers = head->head.headers;
    if (auto checked = Client::status(response, k200, WriteOutcome::NotSent); !checked) {
      co_return std::unexpected(std::move(checked.error()));
    }
  }
  std::optional<std::uint64_t> declared;
  if (auto value = head->header("content-length")) {
    // A missing header is allowed, an unreadable one is not. A declared length above the maximum
    // is refused before any byte reaches the writer.
    declared = multistatus::parse_content_length(*value);
    if (!declared) co_return protocol("the Content-Length header is malformed");
    if (*declared > maximum) co_return std::unexpected(Error(Error::Limit{}));
  }
  vesk_part_http::client::Body body = std::move(*head).into_body();
  std::uint64_t total = 0;
  while (true) {
    vesk_part_http::client::ChunkResult chunk = co_await body.next_chunk();
    // No chunk at all means the body has ended; a chunk holding an error means the transfer broke
    // off.
    if (!chunk) break;
    if (!*chunk) co_return transport(std::move(chunk->error()));
    const Bytes& piece = **chunk;
    // The piece is compared with the room left, so the sum cannot wrap around. With a maximum of
    // 100 and 90 already written, a piece of 20 exceeds the 10 left and is refused before it is
    // written.
    if (piece.size() > maximum - std::min(total, maximum) || total + piece.size() > maximum) {
      co_return std::unexpected(Error(Error::Limit{}));
    }
    total += piece.size();
    if (auto written = writer.write_all(piece); !written) {
      co_return std::unexpected(Error(Error::LocalIo{written.error()}));
    }
  }
  // Known only at the end, when the bytes are already with the writer. As with every failure after
  // the first chunk, the caller must discard what was written.
  if (declared && *declared != total) {
    co_return protocol("the body's length differs from its Content-Length");
  }
  co_return Result<void>();
}

// What the upload's progress callback shares with the awaiting task.
struct UploadShared {
  // The highest count reported by any send of the file. The mutex guards only the waker.
  std::atomic<std::uint64_t> sent{0};
  std::mutex mutex;
  vesk_async::Waker waker;
};

using Fetched = std::expected<Response, HttpError>;

// Waits until the fetch is done or the sent count has grown past what was reported.
struct UploadStep {
  // Both references point into upload_on's frame, which stays alive while it awaits this step.
  vesk_part_http::client::Fetching& fetch;
  UploadShared& shared;
  std::uint64_t reported;
  std::optional<Fetched> result;

  bool await_ready() const { return false; }
  bool await_suspend(std::coroutine_handle<> handle) {
    vesk_async::Waker waker = vesk_async::current_waker(handle);
    {
      // The waker is stored before the fetch is polled and the count is read. Progress made before
      // the read is seen by it, and progress made after it finds this waker; in the other order a
      // report could fall between the two and wake nobody.
      std::lock_guard lock(shared.mutex);
      shared.waker = waker;
    }
    if (auto polled = fetch.poll(waker)) {
      result.emplace(std::move(*polled));
      return false;
    }
    // False resumes the task at once because there is news to report. An empty result then means
    // progress only, with the fetch still running.
    return shared.sent.load() <= reported;
  }
  std::optional<Fetched> await_resume() { return std::move(result); }
};

// The upload's PUT, with `answer` (to a challenge) as its credentials when set.
Request upload_request(const State& state, const ResourcePath& path,
                       const std::filesystem::path& file,
                       const std::shared_ptr<UploadShared>& shared,
                       const std::optional<std::string>& answer) {
  // The If-None-Match header makes the upload create-only: the server refuses it with 412 when
  // something is already there. The callback owns a share of the state, so it stays valid even if
  // the upload's coroutine has ended.
  Request request =
      request_on(state, Method::PUT, path, answer)
          .header("If-None-Match", "*")
          .body_file(file)
          .upload_progress([shared](std::uint64_t sent, std::optional<std::uint64_t>) {
            std::uint64_t previous = shared->sent.load();
            bool grew = false;
            // Raises the count to the maximum seen; a failed exchange reloads `previous` and the
            // loop tests again. If a refused send got to 40, reports of 10 and 25 from the next
            // send change nothing, and 55 wakes the task.
            while (previous < sent) {
              if (shared->sent.compare_exchange_weak(previous, sent)) {
                grew = true;
                break;
              }
            }
            if (!grew) return;
            vesk_async::Waker waker;
            {
              // The waker is copied under the lock and woken outside it. Should waking run the
              // task right here, its await_suspend takes the same mutex.
              std::lock_guard lock(shared->mutex);
              waker = shared->waker;
            }
            waker.wake();
          });
  return request;
}

Future<void> upload_on(std::shared_ptr<State> state, ResourcePath path, std::filesystem::path file,
                       std::uint64_t maximum, ProgressReport progress) {
  // Admission and the file's size are checked before anything is sent, so these failures leave the
  // server untouched and the progress callback uncalled.
  if (auto admitted = admit_on(*state); !admitted) co_return std::unexpected(admitted.error());
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(file, error);
  if (error) co_return std::unexpected(Error(Error::LocalIo{error}));
  if (size > maximum) co_return std::unexpected(Error(Error::Limit{}));

  auto shared = std::make_shared<UploadShared>();
  std::optional<std::string> answer;
  std::uint64_t reported = 0;
  if (progress) progress(0);
  // Limits the server's answer, not the file.
  const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(
      state->policy.max_response_bytes, std::numeric_limits<std::size_t>::max()));
  std::optional<Fetched> done;
  // A PUT refused with a Digest challenge stored nothing: the file goes again with the answer
  // (its progress counts on from what the refused send reported).
  for (int answers = 0;; ++answers) {
    vesk_part_http::client::Fetching fetch =
        state->http.fetch_limited_future(upload_request(*state, path, file, shared, answer), limit);
    done.reset();
    while (!done) {
      // Each turn makes a new step for the same fetch, until one brings a result.
      done = co_await UploadStep{fetch, *shared, reported, std::nullopt};
      // Capped at the size measured at the start, so a report does not exceed it. Together with
      // the comparison below, the reported numbers only grow.
      const std::uint64_t now = std::min(shared->sent.load(), size);
      if (now > reported) {
        reported = now;
        if (progress) progress(now);
      }
    }
    // Unlike the exchange, only a 401 leads to another send. A transport failure ends the upload,
    // and the caller learns that it may have been applied.
    if (answers == kChallengeAnswers || !*done || (*done)->status != 401) break;
    auto next = answer_challenge(*state, Method::PUT, state->endpoint.url(path), (*done)->headers,
                                 answer.has_value());
    if (!next) break;
    answer = std::move(next);
  }
  if (!*done) {
    co_return std::unexpected(
        Error(Error::Transport{std::move(done->error()), WriteOutcome::MayHaveApplied}));
  }
  if (auto checked = mutation_status_on(*state, **done, path, kWritten); !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  // The last count may not have been reported when the answer arrives, so success ends with the
  // full size. An empty file gets just the opening 0.
  if (reported < size && progress) progress(size);
  co_return Result<void>();
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The stages as used below: 0 creating the folder, 1 checking it, 2 creating the probe collection,
// 3 writing, 4 preconditions, 5 listing, 6 reading back, 7 removal.
std::unexpected<ConnectionFailure> failure(std::uint8_t stage, Error error) {
  return std::unexpected(ConnectionFailure{stage, std::move(error)});
}

// Steps 6 to 13 of the probe, inside the probe collection; none when they all passed.
vesk_async::Task<std::optional<ConnectionFailure>> probe_inside(std::shared_ptr<State> state,
                                                                std::string name,
                                                                ResourcePath collection,
                                                                ResourcePath file,
                                                                bool check_preconditions) {
  using Fail = std::optional<ConnectionFailure>;
  // A write whose precondition must fail; a server that takes it ignores the header.
  auto expect_412 = [](const Result<Response>& written, std::string_view header) -> Fail {
    // Here success is the failure: the server should have refused the write. A 412 passes, and any
    // other error is reported as it came.
    if (written) {
      return ConnectionFailure{
          4, Error(Error::Protocol{fmt::format(
                 "the server ignored the {} precondition and replaced the file", header)})};
    }
    if (written.error().status() == 412) return std::nullopt;
    return ConnectionFailure{4, written.error()};
  };

  // The file's content is the probe's own random name, so the read further down recognises exactly
  // this write. The second write sends a single zero byte, which must not replace it.
  auto first = co_await put_on(state, file, shared(bytes_of(name)), WritePrecondition::if_absent());
  if (!first) co_return ConnectionFailure{3, std::move(first.error())};
  if (Fail f = expect_412(
          co_await put_on(state, file, shared(Bytes(1, 0x00)), WritePrecondition::if_absent()),
          "If-None-Match"))
    co_return f;

  auto listing = co_await propfind_on(state, collection, 1);
  if (!listing) co_return ConnectionFailure{5, std::move(listing.error())};
  const std::string file_url = state->endpoint.url(file);
  bool listed = false;
  for (const multistatus::Resource& resource : listing->resources) {
    // The href must equal the URL the client itself would use for the file.
    if (resource.href == file_url && (!resource.status || *resource.status == 200)) listed = true;
  }
  if (!listed) {
    co_return ConnectionFailure{5,
                                Error(Error::Protocol{"the listing does not show the probe file"})};
  }
  auto differs = [] {
    return ConnectionFailure{
        6, Error(Error::Protocol{"the probe file reads back other bytes than were written"})};
  };

  // This choice skips only the strong tag and the If-Match steps; If-None-Match has already been
  // tested above. A server without strong tags can still pass.
  if (!check_preconditions) {
    auto read = co_await get_on(state, file, std::nullopt);
    if (!read) co_return ConnectionFailure{6, std::move(read.error())};
    if (read->body != bytes_of(name)) co_return differs();
    co_return std::nullopt;
  }
  // The read and its strong tag, by the same rule as a document's version.
  auto read = co_await get_tagged_on(state, file);
  if (!read) co_return ConnectionFailure{6, std::move(read.error())};
  if (read->body != bytes_of(name)) co_return differs();
  const EntityTag tag = read->tag;

  // The first write with the tag must succeed and thereby makes the tag out of date. The same tag
  // on the next write must then bring a 412.
  auto matched =
      co_await put_on(state, file, shared(Bytes(1, 0x01)), WritePrecondition::if_match(tag));
  if (!matched) co_return ConnectionFailure{3, std::move(matched.error())};
  if (Fail f = expect_412(
          co_await put_on(state, file, shared(Bytes(1, 0x02)), WritePrecondition::if_match(tag)),
          "If-Match"))
    co_return f;

  auto again = co_await get_on(state, file, std::nullopt);
  if (!again) co_return ConnectionFailure{6, std::move(again.error())};
  // Reading 0x02 here would show a server that answered 412 and stored the bytes all the same.
  if (again->body != Bytes(1, 0x01)) co_return differs();
  co_return std::nullopt;
}

vesk_async::Task<std::expected<void, ConnectionFailure>> probe_on(std::shared_ptr<State> state,
                                                                  bool create_missing,
                                                                  bool check_preconditions) {
  Result<void> checked = co_await check_collection_on(state);
  if (!checked) {
    // Only a 404 leads to creating the folder, and only when the caller allows it. Any other
    // failure, such as refused credentials, is reported as it is.
    if (!(create_missing && checked.error().status() == 404)) {
      co_return failure(1, std::move(checked.error()));
    }
    auto made = co_await mkcol_on(state, ResourcePath());
    // A 405 to MKCOL means that something already exists at the address, for example because
    // another client made it in the meantime. The second check decides whether it is a usable
    // folder.
    if (!made && made.error().status() != 405) co_return failure(0, std::move(made.error()));
    Result<void> again = co_await check_collection_on(state);
    if (!again) co_return failure(1, std::move(again.error()));
  }

  const std::string name = "vesk-connection-test-" + random_uuid();
  auto collection = ResourcePath::from_segments({name}, true);
  if (!collection) co_return failure(2, std::move(collection.error()));
  auto file = ResourcePath::from_segments({name, "probe"}, false);
  if (!file) co_return failure(3, std::move(file.error()));

  auto made = co_await mkcol_on(state, *collection);
  // Returns without cleaning up, as the probe collection was not reported as made.
  if (!made) co_return failure(2, std::move(made.error()));

  // The result is kept, not returned at once, so that the probe collection is removed after a
  // failure too.
  std::optional<ConnectionFailure> inside =
      co_await probe_inside(state, name, *collection, *file, check_preconditions);
  auto removed = co_await delete_on(state, *collection, WritePrecondition::none());
  // A failure inside the probe takes precedence over one of the removal, so stage 7 means that
  // everything before it passed.
  if (inside) co_return std::unexpected(std::move(*inside));
  if (!removed) co_return failure(7, std::move(removed.error()));
  co_return std::expected<void, ConnectionFailure>();
}

}  // namespace

// Each operation gets its own share of the state, so a future stays valid after the client that
// started it is gone.
Future<Response> Client::get(ResourcePath path, std::optional<EntityTag> tag) const {
  return get_on(state_, std::move(path), std::move(tag));
}
Future<TaggedBody> Client::get_tagged(ResourcePath path) const {
  return get_tagged_on(state_, std::move(path));
}
// For a caller that already holds an answer read without a tag: when its ETag is strong, no
// further request is made.
Future<TaggedBody> Client::get_tagged_from(ResourcePath path, Response read) const {
  return confirm_tag_on(state_, std::move(path), std::move(read));
}
Future<Response> Client::put(ResourcePath path, Bytes bytes, WritePrecondition precondition) const {
  return put_on(state_, std::move(path), shared(std::move(bytes)), std::move(precondition));
}
// Takes the buffer without copying it, so the caller can keep the same bytes for a later send.
Future<Response> Client::put_shared(ResourcePath path, std::shared_ptr<const Bytes> bytes,
                                    WritePrecondition precondition) const {
  return put_on(state_, std::move(path), std::move(bytes), std::move(precondition));
}
Future<Response> Client::mkcol(ResourcePath path) const {
  return mkcol_on(state_, std::move(path));
}
Future<Response> Client::delete_resource(ResourcePath path, WritePrecondition precondition) const {
  return delete_on(state_, std::move(path), std::move(precondition));
}
Future<Response> Client::move_resource(ResourcePath source, ResourcePath destination,
                                       bool overwrite) const {
  return move_on(state_, std::move(source), std::move(destination), overwrite);
}
Future<multistatus::MultiStatus> Client::propfind(ResourcePath path, std::uint8_t depth) const {
  return propfind_on(state_, std::move(path), depth);
}
Future<void> Client::check_collection() const {
  return check_collection_on(state_);
}
Future<void> Client::read_file(ResourcePath path, Writer& writer, std::uint64_t maximum) const {
  return read_file_on(state_, std::move(path), writer, maximum);
}
Future<void> Client::create_file_with_progress(ResourcePath path, std::filesystem::path file,
                                               std::uint64_t maximum,
                                               ProgressReport progress) const {
  return upload_on(state_, std::move(path), std::move(file), maximum, std::move(progress));
}
vesk_async::Task<std::expected<void, ConnectionFailure>> Client::probe_folder(
    bool create_missing, bool check_preconditions) const {
  return probe_on(state_, create_missing, check_preconditions);
}

}  // namespace vesk_webdav::client
