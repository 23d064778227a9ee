// Image jobs: starting requests, matching the back end's answers to them, releasing bitmaps,
// capability questions and the reset when the tree goes.
#include <vesk_core/image/jobs.hpp>
#include <vesk_core/tree/access.hpp>
#include <vesk_core/tree/events.hpp>

#include <vesk_spec/event.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vesk_core::image {

namespace {

using vesk_process::Support;
using vesk_reactive::Scope;
using vesk_spec::Cap;

std::uint64_t take_request_id() {
  const std::uint64_t id = NEXT_REQ.get();
  NEXT_REQ.set(id + 1);
  return id;
}

std::uint64_t take_bitmap_id() {
  const std::uint64_t id = NEXT_BITMAP.get();
  NEXT_BITMAP.set(id + 1);
  return id;
}

void end_with_owner(std::uint64_t request);

// A child of `owner` whose disposal ends the request; none when `owner` is gone or names
// nothing. A guard is disposed when its request ends, so it never outlives the request.
Scope guard_for(Scope owner, std::uint64_t request) {
  if (!owner.is_alive()) return Scope();
  const Scope guard = Scope::create_child(owner);
  guard.on_cleanup([request] { end_with_owner(request); });
  return guard;
}

// Disposing runs the guard's clean-up, which finds its request no longer pending.
void dispose_guard(const Scope& guard) {
  if (guard.is_alive()) guard.dispose();
}

// Inserts a pending entry; one it displaces is dropped after the cell is given back.
template <typename Name, typename Entry>
void insert_pending(const Name& name, std::uint64_t request, Entry entry) {
  std::optional<Entry> displaced = name.with([&](auto& map) -> std::optional<Entry> {
    auto [it, inserted] = map.try_emplace(request, std::move(entry));
    if (inserted) return std::nullopt;
    std::optional<Entry> old(std::move(it->second));
    it->second = std::move(entry);
    return old;
  });
}

// Takes the entry of `request` out of its map.
template <typename Name>
auto take_pending(const Name& name, std::uint64_t request) {
  return name.with([&](auto& map) {
    using Entry = typename std::decay_t<decltype(map)>::mapped_type;
    std::optional<Entry> taken;
    if (auto it = map.find(request); it != map.end()) {
      taken.emplace(std::move(it->second));
      map.erase(it);
    }
    return taken;
  });
}

template <typename Name>
auto drain(const Name& name) {
  return name.with([](auto& map) { return std::exchange(map, {}); });
}

// Removes a request whose start failed before the back end was asked.
void withdraw(std::uint64_t request) {
  std::optional<Scope> guard;
  if (auto job = take_pending(PENDING_DECODE, request)) guard = job->guard;
  if (auto job = take_pending(PENDING_ENCODE, request)) guard = job->guard;
  if (auto job = take_pending(PENDING_BITMAP, request)) guard = job->guard;
  if (auto job = take_pending(PENDING_PDF, request)) guard = job->guard;
  if (guard) dispose_guard(*guard);
}

// Asks the tree for a job that is already pending; when the call fails the request is withdrawn
// and the failure goes on.
template <typename F>
void ask_tree(std::uint64_t request, F&& ask) {
  try {
    tree::with_tree(std::forward<F>(ask));
  } catch (...) {
    withdraw(request);
    throw;
  }
}

// A request that ended before its answer: its bitmap id is released now, and again when a late
// answer says the back end registered it after all.
void forget_bitmap(std::uint64_t request, BitmapId bitmap) {
  CANCELLED.with([&](auto& cancelled) { cancelled[request] = bitmap; });
  release(bitmap);
}

// An answer for a request that is not pending.
void settle_unknown(std::uint64_t request, bool registered) {
  const std::optional<BitmapId> bitmap =
      CANCELLED.with([&](auto& cancelled) -> std::optional<BitmapId> {
        auto it = cancelled.find(request);
        if (it == cancelled.end()) return std::nullopt;
        const BitmapId id = it->second;
        cancelled.erase(it);
        return id;
      });
  if (bitmap && registered) release(*bitmap);
}

template <typename E>
void finish_bitmap_job(detail::BitmapJob<E> job, std::expected<BitmapInfo, E> result) {
  dispose_guard(job.guard);
  const bool waited = static_cast<bool>(job.waiting.callback) ||
                      (job.waiting.shared && !job.waiting.shared->abandoned);
  if (waited) {
    std::expected<RegisteredBitmap, E> delivered =
        result ? std::expected<RegisteredBitmap, E>(RegisteredBitmap{job.bitmap, *result})
               : std::expected<RegisteredBitmap, E>(std::unexpect, std::move(result.error()));
    deliver(std::move(job.waiting), std::move(delivered));
  } else if (result) {
    release(job.bitmap);
  }
}

template <typename E>
void finish_bytes_job(detail::BytesJob<E> job, std::expected<Bytes, E> result) {
  dispose_guard(job.guard);
  deliver(std::move(job.waiting), std::move(result));
}

// The owner scope of a pending request was disposed: the request ends as `reset` ends it.
void end_with_owner(std::uint64_t request) {
  if (root_torn_down()) return;
  if (auto job = take_pending(PENDING_DECODE, request)) {
    deliver(std::move(job->waiting), DecodeResult(std::unexpect, ImageError::Unsupported));
    forget_bitmap(request, job->bitmap);
  } else if (auto job = take_pending(PENDING_ENCODE, request)) {
    deliver(std::move(job->waiting), EncodeResult(std::unexpect, ImageError::Unsupported));
  } else if (auto job = take_pending(PENDING_BITMAP, request)) {
    deliver(std::move(job->waiting), BitmapResult(std::unexpect, ExportError::Unsupported{}));
    forget_bitmap(request, job->bitmap);
  } else if (auto job = take_pending(PENDING_PDF, request)) {
    deliver(std::move(job->waiting), PdfResult(std::unexpect, ExportError::Unsupported{}));
  }
}

bool positive_finite(double value) {
  return std::isfinite(value) && value > 0;
}

void route(const vesk_spec::Event& event) {
  using vesk_spec::Event;
  if (const auto* decoded = std::get_if<Event::ImageDecoded>(&event)) {
    resolve_image_decode(decoded->request, decoded->result);
  } else if (const auto* encoded = std::get_if<Event::ImageEncoded>(&event)) {
    resolve_image_encode(encoded->request, encoded->result);
  } else if (const auto* rendered = std::get_if<Event::BitmapRendered>(&event)) {
    resolve_bitmap_render(rendered->request, rendered->result);
  } else if (const auto* pdf = std::get_if<Event::PdfRendered>(&event)) {
    resolve_pdf_render(pdf->request, pdf->result);
  }
}

}  // namespace

// ---- Capabilities ----

Support support(Cap cap) {
  return tree::with_tree([&](tree::TreeOps& tree) { return tree.capability(cap); });
}

Support image_decode_support() {
  return support(Cap::ImageDecode);
}

Support image_encode_support() {
  return support(Cap::ImageEncode);
}

std::vector<vesk_spec::ImageFormat> image_encode_formats() {
  return tree::with_tree([](tree::TreeOps& tree) { return tree.image_encode_formats(); });
}

CanvasExports canvas_exports() {
  if (const std::optional<CanvasExports> cached = EXPORTS.get()) return *cached;
  const std::optional<CanvasExports> asked = tree::with_tree_if_free([](tree::TreeOps& tree) {
    CanvasExports exports;
    exports.bitmap = tree.capability(Cap::CanvasBitmap) != Support::Unsupported;
    exports.pdf = tree.capability(Cap::CanvasPdf) != Support::Unsupported;
    if (exports.bitmap) {
      const std::vector<vesk_spec::ImageFormat> formats = tree.image_encode_formats();
      exports.png = std::ranges::find(formats, vesk_spec::ImageFormat::Png) != formats.end();
    }
    return exports;
  });
  if (!asked) return CanvasExports{};
  EXPORTS.set(asked);
  return *asked;
}

// ---- Admission ----

std::expected<void, ExportError> admit_bitmap(double width, double height, double scale) {
  // The pixel count is taken in 64 bits there: 65,536 × 65,536 must not wrap to 0.
  const auto admitted =
      vesk_spec::admit_bitmap_export(support(Cap::CanvasBitmap), width, height, scale);
  if (!admitted) return std::unexpected(admitted.error());
  return {};
}

std::expected<void, ExportError> admit_pdf(std::span<const vesk_spec::PdfPage> pages,
                                           const vesk_spec::PdfInfo& /*info*/) {
  if (support(Cap::CanvasPdf) == Support::Unsupported) {
    return std::unexpected(ExportError::Unsupported{});
  }
  const bool empty =
      pages.empty() || std::ranges::any_of(pages, [](const auto& page) {
        return !positive_finite(page.size.width) || !positive_finite(page.size.height);
      });
  if (empty) return std::unexpected(ExportError::Empty{});
  return {};
}

// ---- Starting jobs ----

std::uint64_t start_decode(SharedBytes bytes, DecodeShared shared, DecodeCompletion callback,
                           Scope owner) {
  const std::uint64_t request = take_request_id();
  const BitmapId bitmap = take_bitmap_id();
  insert_pending(PENDING_DECODE, request,
                 detail::BitmapJob<ImageError>{
                     bitmap, {std::move(shared), std::move(callback)}, guard_for(owner, request)});
  const std::span<const std::uint8_t> view =
      bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
  ask_tree(request, [&](tree::TreeOps& tree) { tree.decode_image(request, bitmap, view); });
  return request;
}

std::uint64_t start_encode(BitmapId bitmap, const vesk_spec::EncodeRequest& encode,
                           EncodeShared shared, EncodeCompletion callback, Scope owner) {
  const std::uint64_t request = take_request_id();
  insert_pending(PENDING_ENCODE, request,
                 detail::BytesJob<ImageError>{{std::move(shared), std::move(callback)},
                                              guard_for(owner, request)});
  ask_tree(request, [&](tree::TreeOps& tree) { tree.encode_image(request, bitmap, encode); });
  return request;
}

std::uint64_t start_bitmap(std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                           double scale, BitmapShared shared, BitmapCompletion callback,
                           Scope owner) {
  const std::uint64_t request = take_request_id();
  const BitmapId bitmap = take_bitmap_id();
  insert_pending(PENDING_BITMAP, request,
                 detail::BitmapJob<ExportError>{
                     bitmap, {std::move(shared), std::move(callback)}, guard_for(owner, request)});
  ask_tree(request,
           [&](tree::TreeOps& tree) { tree.render_bitmap(request, bitmap, ops, size, scale); });
  return request;
}

std::uint64_t start_pdf(std::span<const vesk_spec::PdfPage> pages, const vesk_spec::PdfInfo& info,
                        PdfShared shared, PdfCompletion callback, Scope owner) {
  const std::uint64_t request = take_request_id();
  insert_pending(PENDING_PDF, request,
                 detail::BytesJob<ExportError>{{std::move(shared), std::move(callback)},
                                               guard_for(owner, request)});
  ask_tree(request, [&](tree::TreeOps& tree) { tree.render_pdf(request, pages, info); });
  return request;
}

void cancel(std::uint64_t request) {
  if (root_torn_down()) return;
  if (auto job = take_pending(PENDING_DECODE, request)) {
    dispose_guard(job->guard);
    forget_bitmap(request, job->bitmap);
  } else if (auto job = take_pending(PENDING_BITMAP, request)) {
    dispose_guard(job->guard);
    forget_bitmap(request, job->bitmap);
  } else if (auto job = take_pending(PENDING_ENCODE, request)) {
    dispose_guard(job->guard);
  } else if (auto job = take_pending(PENDING_PDF, request)) {
    dispose_guard(job->guard);
  }
}

// ---- Answers ----

void resolve_image_decode(std::uint64_t request, std::expected<BitmapInfo, ImageError> result) {
  if (auto job = take_pending(PENDING_DECODE, request)) {
    finish_bitmap_job(std::move(*job), std::move(result));
  } else {
    settle_unknown(request, result.has_value());
  }
}

void resolve_image_encode(std::uint64_t request, std::expected<Bytes, ImageError> result) {
  if (auto job = take_pending(PENDING_ENCODE, request)) {
    finish_bytes_job(std::move(*job), std::move(result));
  }
}

void resolve_bitmap_render(std::uint64_t request, std::expected<BitmapInfo, ExportError> result) {
  if (auto job = take_pending(PENDING_BITMAP, request)) {
    finish_bitmap_job(std::move(*job), std::move(result));
  } else {
    settle_unknown(request, result.has_value());
  }
}

void resolve_pdf_render(std::uint64_t request, std::expected<Bytes, ExportError> result) {
  if (auto job = take_pending(PENDING_PDF, request)) {
    finish_bytes_job(std::move(*job), std::move(result));
  }
}

// ---- Releases and reset ----

void release(BitmapId id) {
  if (root_torn_down()) return;
  if (tree::TREE.is_lent()) {
    DEFERRED_RELEASE.with([&](std::vector<BitmapId>& ids) { ids.push_back(id); });
    tree::request_pump();
    return;
  }
  tree::with_tree_if_free([&](tree::TreeOps& tree) { tree.release_image(id); });
}

void flush_deferred_releases() {
  const std::vector<BitmapId> ids =
      DEFERRED_RELEASE.with([](std::vector<BitmapId>& list) { return std::exchange(list, {}); });
  std::vector<BitmapId> kept;
  for (const BitmapId id : ids) {
    if (!tree::with_tree_if_free([&](tree::TreeOps& tree) { tree.release_image(id); })) {
      kept.push_back(id);
    }
  }
  if (kept.empty()) return;
  DEFERRED_RELEASE.with(
      [&](std::vector<BitmapId>& list) { list.insert(list.end(), kept.begin(), kept.end()); });
}

void reset() {
  if (root_torn_down()) return;
  std::vector<BitmapId> reserved;
  std::vector<Scope> guards;
  {
    auto jobs = drain(PENDING_DECODE);
    for (auto& [request, job] : jobs) {
      reserved.push_back(job.bitmap);
      guards.push_back(job.guard);
      deliver(std::move(job.waiting), DecodeResult(std::unexpect, ImageError::Unsupported));
    }
  }
  {
    auto jobs = drain(PENDING_ENCODE);
    for (auto& [request, job] : jobs) {
      guards.push_back(job.guard);
      deliver(std::move(job.waiting), EncodeResult(std::unexpect, ImageError::Unsupported));
    }
  }
  {
    auto jobs = drain(PENDING_BITMAP);
    for (auto& [request, job] : jobs) {
      reserved.push_back(job.bitmap);
      guards.push_back(job.guard);
      deliver(std::move(job.waiting), BitmapResult(std::unexpect, ExportError::Unsupported{}));
    }
  }
  {
    auto jobs = drain(PENDING_PDF);
    for (auto& [request, job] : jobs) {
      guards.push_back(job.guard);
      deliver(std::move(job.waiting), PdfResult(std::unexpect, ExportError::Unsupported{}));
    }
  }
  {
    auto dropped = DEFERRED_RELEASE.with([](auto& list) { return std::exchange(list, {}); });
    auto forgotten = CANCELLED.with([](auto& map) { return std::exchange(map, {}); });
  }
  EXPORTS.set(std::nullopt);
  for (const Scope& guard : guards) dispose_guard(guard);
  // The back end may already hold a bitmap under a reserved id (its answer may still wait in the
  // event queue, which is emptied with the tree): release them while the tree is still here.
  for (const BitmapId id : reserved) release(id);
}

void plug_into(tree::EventRoutes& routes) {
  routes.image = route;
  routes.flush_deferred_image_releases = flush_deferred_releases;
}

}  // namespace vesk_core::image
