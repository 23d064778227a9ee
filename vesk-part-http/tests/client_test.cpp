// The client and its builder, the per-request copy, request preparation and the session.
#include <vesk_part_http/client/client.hpp>
#include <vesk_part_http/session.hpp>
#include <vesk_part_http/simulation/simulation.hpp>
#include <vesk_part_http/url.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vesk_part_http::client {
namespace {

// A transport that does no network work: start and websocket ignore the prepared request and the
// event sink, and hand back a declined transfer or a closed socket. Tests using it therefore judge
// what snapshot and prepare decide, and never wait for an event.
class FakeTransport final : public Transport {
 public:
  explicit FakeTransport(Capabilities caps = Capabilities::all(), NetworkConditions network = {})
      : caps_(caps), network_(network) {}
  NetworkConditions network_conditions() override {
    // Counted so that a test can prove a request was allowed without the transport being asked
    // about the network at all.
    ++condition_reads;
    return network_;
  }
  Capabilities capabilities() override { return caps_; }
  std::shared_ptr<Transfer> start(Prepared, EventSink) override {
    return std::make_shared<DeclinedTransfer>();
  }
  std::shared_ptr<Socket> websocket(Prepared, WsEventSink) override {
    return std::make_shared<ClosedSocket>();
  }
  std::vector<Cookie> cookies() override { return own_cookies; }
  void clear_cookies() override { own_cookies.clear(); }
  void clear_cache() override { ++cache_clears; }

  // Public so that tests can seed cookies and see whether a call on the client reached this
  // transport.
  std::vector<Cookie> own_cookies;
  int cache_clears = 0;
  std::atomic<int> condition_reads = 0;

 private:
  Capabilities caps_;
  NetworkConditions network_;
};

// With this set, a client left on its default cookie mode cannot use platform cookies and switches
// to a jar of its own.
Capabilities without_platform_cookies() {
  Capabilities caps = Capabilities::all();
  caps.platform_cookies = false;
  return caps;
}

// Runs the two steps in their needed order: snapshot picks the transport, capabilities and cookie
// mode for this request, then prepare checks the request against that copy. The websocket flag
// changes which URL schemes are accepted.
std::expected<Prepared, HttpError> prepare(const Client& client, const Request& request,
                                           bool websocket = false) {
  auto copy = ClientInner::snapshot(client.inner(), request);
  return ClientInner::prepare(*copy, request, websocket);
}

TEST(ClientBuilder, Defaults) {
  Client client;
  const ClientInner& inner = client.inner();
  EXPECT_TRUE(inner.config.cache_enabled);
  EXPECT_EQ(inner.config.memory_capacity, 8u * 1024 * 1024);
  EXPECT_EQ(inner.config.disk_capacity, 64u * 1024 * 1024);
  EXPECT_EQ(inner.cookies.kind, Cookies::Platform);
  EXPECT_EQ(inner.redirects, Redirects::follow(10));
  EXPECT_EQ(inner.timeout, std::chrono::seconds(30));
  EXPECT_EQ(inner.question_timeout, std::chrono::seconds(120));
  EXPECT_FALSE(inner.resource_timeout);
  EXPECT_TRUE(inner.session);
  // Sessions compare by identity, so this proves the client shares the global session rather than
  // owning an equal-looking one.
  EXPECT_EQ(*inner.session, session::Session::global());
  EXPECT_TRUE(inner.config.platform_cookies);
  EXPECT_FALSE(inner.config.trust_questions);
  // The byte counts are the capacities checked above written out: 8 * 1024 * 1024 is 8388608 and
  // 64 * 1024 * 1024 is 67108864.
  EXPECT_EQ(ClientBuilder().debug(),
            "ClientBuilder { redirects: Follow(10), cookies: Platform, cache: Platform { memory: "
            "8388608, disk: 67108864 }, .. }");
  EXPECT_TRUE(client.debug().starts_with("Client { capabilities: Capabilities { streaming: "));
}

TEST(ClientBuilder, ExplicitTransportDecidesCookieModeAndDropsSession) {
  auto transport = std::make_shared<FakeTransport>(without_platform_cookies());
  Client client = ClientBuilder()
                      .transport(transport)
                      .session(session::Session())
                      .user_agent("a")
                      .user_agent("b")
                      .build();
  EXPECT_EQ(client.inner().cookies.kind, Cookies::Jar);
  ASSERT_TRUE(client.inner().cookies.jar);
  EXPECT_TRUE(client.inner().cookies.jar->cookies().empty());
  // The explicit transport wins even though session() was called after it, so later provider or
  // simulation changes on that session cannot affect this client.
  EXPECT_FALSE(client.inner().session);
  // The config keeps the platform cookie setting; only the resolved cookie mode moved to Jar. Code
  // that needs the effective mode must read cookies.kind.
  EXPECT_TRUE(client.inner().config.platform_cookies);
  // The builder appends instead of replacing, so two user_agent calls leave two entries.
  EXPECT_EQ(client.inner().headers.size(), 2u);

  Client off = ClientBuilder().transport(transport).cookies(Cookies::off()).build();
  EXPECT_EQ(off.inner().cookies.kind, Cookies::Off);
  EXPECT_TRUE(off.cookies().empty());
  // With cookies off there is nothing to clear, and the call must still be harmless.
  off.clear_cookies();

  Trust pinned = Trust().pin("example.com", std::nullopt);
  // A pin is enough to turn trust questions on; the same flag is false for a client built with
  // defaults.
  EXPECT_TRUE(
      ClientBuilder().transport(transport).trust(pinned).build().inner().config.trust_questions);
}

TEST(Client, CookiesAndCacheReachTheTransport) {
  auto transport = std::make_shared<FakeTransport>();
  transport->own_cookies.push_back(Cookie{"p", "1", "h.test", "/", std::nullopt});
  // The fake reports platform cookies here, so the mode stays Platform and reading or clearing
  // cookies goes through to the transport's own list.
  Client platform = ClientBuilder().transport(transport).build();
  ASSERT_EQ(platform.cookies().size(), 1u);
  platform.clear_cookies();
  EXPECT_TRUE(transport->own_cookies.empty());
  platform.clear_cache();
  EXPECT_EQ(transport->cache_clears, 1);

  auto jar = std::make_shared<CookieJar>();
  jar->store_all(*url::Url::parse("https://h.test/"), {"j=1"});
  // The transport's list is empty by now, so the single cookie counted below can only come from
  // the jar. The client shares the caller's jar instead of copying it, which is why clearing
  // through the client empties the local one too.
  Client jarred = ClientBuilder().transport(transport).cookies(Cookies::with_jar(jar)).build();
  ASSERT_EQ(jarred.cookies().size(), 1u);
  jarred.clear_cookies();
  EXPECT_TRUE(jar->cookies().empty());
}

TEST(Prepare, NormalisesTheUrlAndRefusesOtherSchemes) {
  auto transport = std::make_shared<FakeTransport>();
  Client client = ClientBuilder().transport(transport).build();
  // Three changes are covered at once: the outer spaces are trimmed, the host is lowercased and
  // the empty path becomes "/".
  auto prepared = prepare(client, Request(Method::GET, " https://EXAMPLE.com "));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->url, "https://example.com/");
  EXPECT_EQ(prepared->method, "GET");
  EXPECT_EQ(prepared->timeout, std::chrono::seconds(30));

  for (const char* text : {"ftp://example.com/x ", "wss://example.com/", "not a url",
                           "mailto:a@b.c", "http://[::1/"}) {
    auto refused = prepare(client, Request(Method::GET, text));
    ASSERT_FALSE(refused) << text;
    // The error carries the text as the caller gave it, not the trimmed form: the first entry
    // keeps its trailing space.
    EXPECT_EQ(refused.error(), HttpError::bad_url(text));
  }
  // The same scheme was refused in the loop above; only the websocket flag makes it acceptable.
  auto ws = prepare(client, Request(Method::GET, "wss://example.com/chat"), true);
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->url, "wss://example.com/chat");
  EXPECT_EQ(
      prepare(client, Request(Method::GET, "u").timeout(std::chrono::seconds(3))).error().kind(),
      HttpError::Kind::BadUrl);
  // A timeout on the request takes the place of the client's 30 seconds.
  EXPECT_EQ(
      prepare(client, Request(Method::GET, "http://h/").timeout(std::chrono::seconds(3)))->timeout,
      std::chrono::seconds(3));
}

// Addresses read again (a WebDAV item is read, written and read back at one address) give what
// reading them the first time gave, whatever came between: more addresses than are kept, refused
// ones, and texts that only trim to the same address.
TEST(Prepare, AddressesPreparedAgainGiveTheSameUrls) {
  auto transport = std::make_shared<FakeTransport>();
  Client client = ClientBuilder().transport(transport).build();
  // Results are checked by position below, so new texts belong at the end. The count must also
  // stay odd: the loops step through the list by 2 and by 4 modulo its size, which reaches all
  // nine entries, but with ten entries a step of 2 would visit just the even positions.
  const std::vector<std::string> texts = {
      "https://h.test/a/b.json", "https://h.test/a/%2e%2e/c", " https://h.test/a/b.json ",
      "https://H.test:443/a/b.json", "not a url", "https://h.test/a/b.json?x=1",
      "http://127.1/x", "https://h.test/a/B.json", "ftp://h.test/a",
  };
  // An empty entry stands for a refused address, so the repeat rounds can compare refusals and
  // successes in the same way.
  std::vector<std::optional<std::string>> first;
  for (const std::string& text : texts) {
    auto prepared = prepare(client, Request(Method::GET, text));
    first.push_back(prepared ? std::optional<std::string>(prepared->url) : std::nullopt);
    if (!prepared) {
      EXPECT_EQ(prepared.error(), HttpError::bad_url(text)) << text;
    }
  }
  EXPECT_EQ(first[0], "https://h.test/a/b.json");
  // An escaped "%2e%2e" counts as "..", so "/a/%2e%2e/c" steps out of "a" and becomes "/c".
  EXPECT_EQ(first[1], "https://h.test/c");
  EXPECT_EQ(first[2], first[0]);
  // The uppercase host is lowered and port 443 is dropped because it is the default for https.
  EXPECT_EQ(first[3], first[0]);
  // In a short IPv4 address the last number fills the remaining bytes, so 127.1 means 127.0.0.1.
  EXPECT_EQ(first[6], "http://127.0.0.1/x");
  // Letter case in the path matters, so this address must not be answered with the result kept for
  // "b.json".
  EXPECT_EQ(first[7], "https://h.test/a/B.json");
  // Every order again, including each text twice in a row.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < texts.size(); ++k) {
      // Round 0 visits 0, 2, 4, 6, 8, 1, 3, 5, 7, round 1 runs backwards from 8 to 0, and round 2
      // steps by 4: 0, 4, 8, 3, 7, 2, 6, 1, 5.
      const std::size_t i = round == 1 ? texts.size() - 1 - k : (k * (round + 2)) % texts.size();
      for (int twice = 0; twice < 2; ++twice) {
        auto prepared = prepare(client, Request(Method::GET, texts[i]));
        EXPECT_EQ(prepared ? std::optional<std::string>(prepared->url) : std::nullopt, first[i])
            << texts[i];
      }
    }
  }
}

TEST(Prepare, NetworkAllowancesExemptLoopback) {
  auto transport =
      std::make_shared<FakeTransport>(Capabilities::all(), NetworkConditions{true, true});
  Client client = ClientBuilder().transport(transport).build();
  // Loopback must be recognised after normalisation: uppercase with a trailing dot, an address
  // elsewhere in 127.x.x.x, and the IPv6 form with a port.
  for (const char* url : {"http://LOCALHOST./", "http://127.8.9.10/", "http://[::1]:8080/"}) {
    EXPECT_TRUE(prepare(client, Request(Method::GET, url).allow_expensive(false))) << url;
  }
  // Must be checked before the requests to example.com, whose refusal depends on the transport's
  // conditions. Zero reads shows the loopback exemption is decided first.
  EXPECT_EQ(transport->condition_reads, 0);
  auto refused =
      prepare(client, Request(Method::GET, "https://example.com/").allow_expensive(false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "network restricted (Expensive)");
  auto both = prepare(
      client,
      Request(Method::GET, "https://example.com/").allow_expensive(false).allow_constrained(false));
  // When both restrictions apply, Expensive is the one reported.
  EXPECT_EQ(both.error(), HttpError::network_restricted(NetworkRestriction::Expensive));
  auto constrained =
      prepare(client, Request(Method::GET, "https://example.com/").allow_constrained(false));
  EXPECT_EQ(constrained.error(), HttpError::network_restricted(NetworkRestriction::Constrained));

  // Conditions left at their defaults do not count as expensive, so a request that disallows
  // expensive networks still goes through.
  auto unknown = std::make_shared<FakeTransport>();
  Client quiet = ClientBuilder().transport(unknown).build();
  EXPECT_TRUE(prepare(quiet, Request(Method::GET, "https://example.com/").allow_expensive(false)));
}

TEST(Prepare, HeadersMergeDefaultsCookiesAndFormType) {
  auto transport = std::make_shared<FakeTransport>(without_platform_cookies());
  Client client = ClientBuilder()
                      .transport(transport)
                      .user_agent("a")
                      .header("Accept", "x")
                      .header("ACCEPT", "z")
                      .build();
  client.inner().cookies.jar->store_all(*url::Url::parse("https://h.test/"), {"s=1"});
  auto prepared = prepare(client, Request(Method::GET, "https://h.test/").header("accept", "y"));
  ASSERT_TRUE(prepared);
  // Both Accept defaults, "x" and "z", give way to the request's single "accept: y", which keeps
  // its own spelling. Remaining defaults come first, then the request's headers, then the jar's
  // cookie.
  EXPECT_EQ(prepared->headers, (Headers{{"User-Agent", "a"}, {"accept", "y"}, {"Cookie", "s=1"}}));

  auto own_cookie =
      prepare(client, Request(Method::GET, "https://h.test/").header("COOKIE", "mine"));
  // The caller's cookie header is still last, so nothing from the jar, which holds s=1, was added
  // after it.
  EXPECT_EQ(own_cookie->headers.back(), (std::pair<std::string, std::string>{"COOKIE", "mine"}));

  Form form;
  auto with_form = prepare(client, Request(Method::POST, "https://h.test/").form(form));
  ASSERT_TRUE(with_form);
  // The expected value comes from the same form object because the content type has to name the
  // boundary used in the body.
  EXPECT_EQ(with_form->headers.back(),
            (std::pair<std::string, std::string>{"Content-Type", form.content_type()}));
  const auto& stream = std::get<StreamBody>(with_form->body);
  // A form without parts is only its closing line: two dashes, the boundary, two dashes and CR LF,
  // which makes 6 bytes besides the boundary.
  EXPECT_EQ(stream.length, form.boundary().size() + 6);
  auto typed = prepare(client, Request(Method::POST, "https://h.test/")
                                   .header("content-type", "multipart/mixed")
                                   .form(form));
  // A type set by the caller is kept and no second one is added, whatever the letter case of the
  // name.
  EXPECT_EQ(
      std::count_if(typed->headers.begin(), typed->headers.end(),
                    [](const auto& h) { return equals_ignore_case(h.first, "content-type"); }),
      1);
  EXPECT_EQ(find_header(typed->headers, "Content-Type"), "multipart/mixed");
}

TEST(Prepare, RefusesHeadersThatWouldSplitTheRequest) {
  auto transport = std::make_shared<FakeTransport>();
  struct Case {
    Client client;
    Request request;
    std::string message;
  };
  Client plain = ClientBuilder().transport(transport).build();
  // Building succeeds with this faulty default; the refusal comes only when a request is prepared
  // with it.
  Client bad_default =
      ClientBuilder().transport(transport).header("X-Default", "a\r\nHost: evil").build();
  // The cases cover a break in a bearer token, in a header name and in a default header, plus a
  // lone CR and a NUL. Messages give the header name with breaks escaped and leave the value out.
  // The NUL value is built with an explicit length of 3, since a plain C string would end after
  // "a".
  Case cases[] = {
      {plain, Request(Method::GET, "https://h.test/").bearer("t\r\nX-Evil: 1"),
       "header \"Authorization\" contains a line break or NUL"},
      {plain, Request(Method::GET, "https://h.test/").header("X\nY", "v"),
       "header \"X\\nY\" contains a line break or NUL"},
      {plain, Request(Method::GET, "https://h.test/").header("X", std::string("a\0b", 3)),
       "header \"X\" contains a line break or NUL"},
      {plain, Request(Method::GET, "https://h.test/").header("X", "a\rb"),
       "header \"X\" contains a line break or NUL"},
      {bad_default, Request(Method::GET, "https://h.test/"),
       "header \"X-Default\" contains a line break or NUL"},
  };
  for (const auto& c : cases) {
    auto refused = prepare(c.client, c.request);
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error(), HttpError::io(c.message));
  }
  // A request header of the same name replaces the faulty default.
  EXPECT_TRUE(
      prepare(bad_default, Request(Method::GET, "https://h.test/").header("x-default", "ok")));
}

// The check reads a value in blocks: a break is found at any place in a value of any length,
// and bytes next to CR, LF and NUL in value (or with the high bit set) pass.
TEST(Prepare, FindsABreakAtAnyPlaceOfAValue) {
  Client client = ClientBuilder().transport(std::make_shared<FakeTransport>()).build();
  // These include the neighbours of NUL, LF and CR (01, 09, 0b, 0c, 0e) and the same three bytes
  // with the high bit set (80, 8a, 8d), which a check that reads several bytes at once could
  // confuse with the real ones.
  const std::string near_misses("\x01\x09\x0b\x0c\x0e\x1f\x80\x8a\x8d\xff", 10);
  for (std::size_t length = 1; length <= 24; ++length) {
    for (char filler : near_misses) {
      const std::string clean(length, filler);
      EXPECT_TRUE(prepare(client, Request(Method::GET, "https://h.test/").header("X", clean)))
          << "length " << length << ", byte " << int(static_cast<unsigned char>(filler));
    }
    // Trying each position at each length puts the break in full blocks as well as in the shorter
    // rest at the end: 300 positions over the 24 lengths, times three bytes, gives 900 refusals.
    for (std::size_t place = 0; place < length; ++place) {
      for (char bad : {'\r', '\n', '\0'}) {
        std::string value(length, 'a');
        value[place] = bad;
        EXPECT_FALSE(prepare(client, Request(Method::GET, "https://h.test/").header("X", value)))
            << "length " << length << ", place " << place << ", byte " << int(bad);
      }
    }
  }
}

TEST(Prepare, FileBodiesTakeTheirLengthNow) {
  // mkdtemp writes the real name over the X characters in place, so the template has to be a
  // writable string, and folder holds the final path afterwards.
  std::string folder = (std::filesystem::temp_directory_path() / "vesk-prep-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const auto path = std::filesystem::path(folder) / "body";
  // The temporary stream closes at the end of this statement, so the five bytes are in the file
  // before prepare asks for its length.
  std::ofstream(path, std::ios::binary) << "12345";
  Client client = ClientBuilder().transport(std::make_shared<FakeTransport>()).build();
  auto prepared = prepare(client, Request(Method::PUT, "https://h.test/").body_file(path));
  ASSERT_TRUE(prepared);
  EXPECT_EQ(std::get<PreparedFile>(prepared->body).length, 5u);
  // A missing file is reported by prepare itself with the system's error text, before a transfer
  // is started.
  auto missing =
      prepare(client, Request(Method::PUT, "https://h.test/").body_file(path.string() + "x"));
  EXPECT_EQ(missing.error(), HttpError::io("No such file or directory"));
  std::filesystem::remove_all(folder);
}

TEST(Session, ProviderTransportsAreCachedPerGeneration) {
  session::Session session;
  int made = 0;
  // The client and the local variable refer to the same session, so a provider set later on the
  // variable reaches the client already built.
  Client client = ClientBuilder().session(session).build();
  // Reads the client's cache anew on each call, so it shows the transport in use after the latest
  // snapshot.
  const auto cached = [&] { return client.inner().transport_cache->transport; };
  auto first = ClientInner::snapshot(client.inner(), Request(Method::GET, "https://h.test/"));
  const auto platform = cached();
  auto second = ClientInner::snapshot(client.inner(), Request(Method::GET, "https://h.test/"));
  EXPECT_EQ(cached(), platform);
  EXPECT_FALSE(first->simulated);
  // Requests on one transport share one copy of the client.
  EXPECT_EQ(second, first);

  auto provided = std::make_shared<FakeTransport>(without_platform_cookies());
  // The lambda holds references to made and provided, so the session must not call it once they
  // are out of scope.
  session.set_provider([&](const TransportConfig&) {
    ++made;
    return provided;
  });
  auto third = ClientInner::snapshot(client.inner(), Request(Method::GET, "https://h.test/"));
  EXPECT_EQ(cached(), provided);
  // Platform cookies fall back to the client's own jar over this transport.
  EXPECT_EQ(third->cookies.kind, Cookies::Jar);
  EXPECT_EQ(third->cookies.jar, client.inner().fallback_jar);
  // Setting a provider starts a new generation: the copy and the transport from the previous one
  // are no longer handed out, though the old copy stays valid for whoever holds it.
  EXPECT_NE(third, first);
  EXPECT_NE(third->transport, first->transport);
  EXPECT_EQ(ClientInner::snapshot(client.inner(), Request(Method::GET, "https://h.test/")), third);
  // Two snapshots were taken with this provider, yet it ran once, because its transport is cached
  // until the generation changes.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(client.capabilities(), without_platform_cookies());

  session.set_provider(std::nullopt);
  auto fifth = ClientInner::snapshot(client.inner(), Request(Method::GET, "https://h.test/"));
  EXPECT_NE(fifth, third);
  EXPECT_NE(fifth->transport, third->transport);
  EXPECT_EQ(fifth->cookies.kind, Cookies::Platform);
  EXPECT_NE(cached(), provided);
  // Going back to the platform builds a new transport instead of reviving the first. The old ones
  // are still held by local pointers, so a new object cannot land on the same address and blur the
  // comparison.
  EXPECT_NE(cached(), platform);
  // Each set_provider call, including the one that removes the provider, raises the generation by
  // one.
  EXPECT_EQ(session.generation(), 2u);
}

TEST(Session, SimulationServesWhatItIntercepts) {
  session::Session session;
  simulation::Simulation simulation(std::make_shared<simulation::ManualClock>());
  // Not strict means that a request without a matching reply goes on to the ordinary transport
  // instead of being handled by the simulation.
  simulation.set_strict(false);
  simulation.reply_to("GET", "https://sim.test/", simulation::Reply::ok("x"));
  session.set_simulation(simulation);
  Client client = ClientBuilder().session(session).build();
  auto served = ClientInner::snapshot(client.inner(), Request(Method::GET, "https://sim.test/"));
  EXPECT_TRUE(served->simulated);
  // A simulated copy takes its time from the simulation's clock, here a manual one; the request
  // that passes through below has no clock set.
  EXPECT_EQ(served->clock, simulation.clock());
  EXPECT_FALSE(served->capabilities.platform_cookies);
  // The simulation offers no platform cookies, so the default mode falls back to a jar, as it does
  // over a provided transport.
  EXPECT_EQ(served->cookies.kind, Cookies::Jar);
  auto other = ClientInner::snapshot(client.inner(), Request(Method::GET, "https://other.test/"));
  EXPECT_FALSE(other->simulated);
  EXPECT_FALSE(other->clock);
  // Asking the simulation whether it handles a request does not count as a request made to it.
  EXPECT_EQ(simulation.request_count("GET", "https://other.test/"), 0u);
}

TEST(Session, GlobalIsOneSession) {
  EXPECT_EQ(session::Session::global(), session::Session::global());
  EXPECT_NE(session::Session(), session::Session());
}

TEST(PlatformTransport, UrlWithoutSchemeFailsBeforeStartReturns) {
  auto transport = platform_transport(TransportConfig{});
  std::vector<Event> seen;
  // Filled in by hand because the client's own prepare step would refuse an address without a
  // scheme before the transport saw it.
  Prepared prepared;
  prepared.method = "GET";
  prepared.url = "example.com/x";
  auto transfer =
      transport->start(prepared, [&](Event event) { seen.push_back(std::move(event)); });
  ASSERT_TRUE(transfer);
  // Checked straight after start, with no waiting: the failure is delivered through the sink
  // during the call. Callers must therefore have their sink's state ready before they start a
  // transfer.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<events::Failed>(seen[0]).error, HttpError::bad_url("example.com/x"));
  // The handle does nothing.
  transfer->demand(1);
  transfer->answer(1, Answer{Answer::Accept});
  transfer->cancel();
  EXPECT_EQ(seen.size(), 1u);
}

// Notes each answer's id and kind in order of arrival, so that a missing, doubled or wrong answer
// shows up in the list.
struct RecordingAsker : Questioner {
  void resolve(std::uint64_t id, Resolution resolution) override {
    seen.emplace_back(id, resolution.kind);
  }
  std::vector<std::pair<std::uint64_t, Resolution::Kind>> seen;
};

TEST(Replies, SettleOnceAndDefaultWhenDropped) {
  auto asker = std::make_shared<RecordingAsker>();
  {
    TrustReply reply{ReplyGrip(asker, 1)};
    EXPECT_EQ(reply.debug(), "TrustReply");
    // Answering uses the reply up. Its destructor runs at the closing brace and must not add a
    // Default for id 1 after the Accept.
    std::move(reply).accept();
  }
  { ChallengeReply dropped{ReplyGrip(asker, 2)}; }
  {
    ChallengeReply moved{ReplyGrip(asker, 3)};
    // Moving hands over the duty to answer: the emptied reply stays silent when destroyed, so id 3
    // appears once, with the credentials.
    ChallengeReply kept = std::move(moved);
    std::move(kept).credentials("u", "p");
  }
  EXPECT_EQ(asker->seen,
            (std::vector<std::pair<std::uint64_t, Resolution::Kind>>{
                {1, Resolution::Accept}, {2, Resolution::Default}, {3, Resolution::Credentials}}));
  // The grip holds its questioner weakly. With none left, dropping the unanswered reply must
  // simply do nothing.
  std::weak_ptr<Questioner> gone;
  { RedirectReply late{ReplyGrip(gone, 4)}; }
}

}  // namespace
}  // namespace vesk_part_http::client
