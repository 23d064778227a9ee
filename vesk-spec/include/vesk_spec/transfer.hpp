// Drag and drop data: offers of items in typed representations, their byte form on the
// pasteboard ("application/vnd.vesk.transfer"), file paths from "text/uri-list" payloads, and
// drop targets that decide a drag's operation, receive drops and hear when a drag enters or
// leaves. Offers and targets live on the main thread; encoded offers are plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_geometry/geometry.hpp"

namespace vesk_spec::transfer {

// The MIME type of an encoded offer, and of a list of file URLs.
inline constexpr std::string_view kOfferMime = "application/vnd.vesk.transfer";
inline constexpr std::string_view kUriListMime = "text/uri-list";

// Limits of offers and URI lists.
inline constexpr std::size_t kMaxItems = 256;
inline constexpr std::size_t kMaxRepresentations = 32;
inline constexpr std::size_t kMaxMimeLength = 255;
inline constexpr std::size_t kMaxEncodedLength = 67'108'864;
inline constexpr std::size_t kMaxPaths = 256;

// One form of a datum: a MIME type and its bytes. Copies share the (immutable) bytes.
struct Representation {
  std::string mime;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;

  // The MIME type is not checked here (encoding checks it).
  Representation(std::string mime, std::vector<std::uint8_t> bytes);
  // The bytes of a text.
  Representation(std::string mime, std::string_view text);

  std::span<const std::uint8_t> data() const { return *bytes; }

  // Same MIME type and same bytes.
  bool operator==(const Representation& other) const;
};

// The representations of one datum, in order.
struct Item {
  std::vector<Representation> representations;

  // The bytes of the first representation whose MIME type is exactly `mime`; valid while the
  // item lives.
  std::optional<std::span<const std::uint8_t>> get(std::string_view mime) const;

  bool operator==(const Item&) const = default;
};

// What a drag source or the clipboard offers: items in order.
struct Offer {
  std::vector<Item> items;

  // Every MIME type of the offer once, in order of first occurrence.
  std::vector<std::string> types() const;

  // The byte form; none when the offer does not fit it (1 to 256 items, 1 to 32
  // representations each with valid, pairwise different MIME types other than kOfferMime, at
  // most kMaxEncodedLength bytes in all).
  std::optional<std::vector<std::uint8_t>> encode() const;

  // Reads the byte form back; none for anything malformed (never a partial offer).
  static std::optional<Offer> decode(std::span<const std::uint8_t> bytes);

  bool operator==(const Offer&) const = default;
};

// A drag operation. The first two members keep their values; the macOS back end offers and
// accepts only Copy.
enum class Operation : std::uint8_t {
  None = 0,
  Copy = 1,
  Move = 2,
  Link = 3,
};

// A MIME type as offers carry it: at most 255 bytes, one "/" with something before and after
// it, and otherwise only ASCII letters, digits and ! # $ & + - . ^ _ (no blank, no parameters).
bool valid_mime(std::string_view text);

// The local paths of a "text/uri-list" payload: UTF-8, one "file://" URL per line (blank lines
// and lines beginning with "#" skipped), host empty or "localhost", percent escapes decoded.
// None when anything is malformed, when a URL names another host, a path holds "#", "?" or a
// zero byte (raw or escaped), or when there is no path or more than kMaxPaths.
std::optional<std::vector<std::filesystem::path>> file_paths(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::filesystem::path>> file_paths(std::string_view text);

// A drag in progress over a target.
struct Location {
  std::vector<std::string> types;  // the MIME types the drag offers
  std::vector<Operation> allowed;  // the operations its source allows
  vesk_geometry::Point at;         // the pointer in the target view's coordinates
  bool internal = false;           // the drag started in this application

  // Whether the drag offers exactly this MIME type.
  bool has(std::string_view mime) const;
  bool allows(Operation operation) const;
};

// A drop as the target receives it.
struct Drop {
  std::vector<Item> items;
  vesk_geometry::Point at;
  bool internal = false;
  Operation operation = Operation::None;  // the operation that was decided

  // The paths of every item's "text/uri-list" representation, in item order; items without one,
  // or whose list does not decode, add nothing.
  std::vector<std::filesystem::path> file_paths() const;
};

// A drop target. Copies share the `inside` cell and hold copies of the callbacks. Every
// callback runs contained: a failure is logged and counts as no operation, false or nothing.
struct Target {
  using DropHandler = std::function<bool(Drop)>;
  using Decider = std::function<Operation(const Location&)>;
  using EnterHandler = std::function<void(const Location&)>;
  using LeaveHandler = std::function<void()>;
  // Receives a wrapped callback and runs it, or not.
  using Runner = std::function<void(const std::function<void()>& call)>;

  std::vector<std::string> accepts;  // accepted MIME types
  DropHandler on_drop;               // whether the drop was taken
  std::shared_ptr<bool> inside;      // true while the current drag is accepted here
  Decider decide;                    // optional: replaces the accepted-types rule
  EnterHandler on_enter;             // optional: a drag starts being accepted
  LeaveHandler on_leave;             // optional: it stops being accepted

  // Accepts these MIME types; takes no drop (answers false) until `on_drop` is replaced.
  explicit Target(std::vector<std::string> accepts = {});

  // A target for "text/uri-list".
  static Target files();

  // The same target (sharing `inside`) whose present callbacks run only through `runner`; one
  // the runner does not run answers no operation (decide), false (on_drop, whose items are
  // dropped) or nothing.
  Target guarded(Runner runner) const;

  // The operation for a drag: `decide`'s answer when set, else Copy when the drag offers an
  // accepted type, else None.
  Operation decided(const Location& location) const;

  // While a drag moves over the target: the decided operation when it is not None and the
  // source allows it (then `inside` is set, and on_enter runs when it was clear); otherwise
  // None (then `inside` is cleared, and on_leave runs when it was set).
  Operation proposal(const Location& location) const;

  // On a drop: runs on_drop with the items when the decided operation is allowed and answers
  // its flag, otherwise drops the items and answers false; then ends as leave() does.
  bool deliver(const Location& location, std::vector<Item> items) const;

  // The drag left: clears `inside` and runs on_leave when it was set.
  void leave() const;

  bool is_inside() const { return inside && *inside; }
};

}  // namespace vesk_spec::transfer
