// Image jobs: the back end's image services as requests matched to their answers. A job takes a
// request id (and, for decode and bitmap render, a bitmap id the back end registers its bitmap
// under), waits in a pending map and is resolved when the pump routes its answer here. The module
// also owns the release of every bitmap the back end holds for the framework, answers capability
// questions, and fails pending jobs when the tree goes (`reset`). Main thread only.
#pragma once

#include <vesk_core/image/bitmap.hpp>
#include <vesk_core/image/futures.hpp>
#include <vesk_core/image/waiting.hpp>
#include <vesk_core/root.hpp>

#include <vesk_geometry/geometry.hpp>
#include <vesk_process/support.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_spec/cap.hpp>
#include <vesk_spec/draw_op.hpp>
#include <vesk_spec/image_jobs.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace vesk_core::tree {
struct EventRoutes;
}

namespace vesk_core::image {

// What the back end can export drawings to: bitmaps, PDF, and PNG (bitmaps and PNG encoding).
struct CanvasExports {
  bool bitmap = false;
  bool pdf = false;
  bool png = false;

  bool operator==(const CanvasExports&) const = default;
};

// ---- Capabilities ----

// The tree's answer for `cap`. Fatal without a tree ("vesk: no tree installed on this thread")
// and from inside a tree access; so are the three below.
vesk_process::Support support(vesk_spec::Cap cap);
vesk_process::Support image_decode_support();
vesk_process::Support image_encode_support();
// The formats the back end can encode to.
std::vector<vesk_spec::ImageFormat> image_encode_formats();
// The back end's export capabilities, asked once and cached until `reset`. While the tree is in
// use or absent: all false, and nothing is cached.
CanvasExports canvas_exports();

// ---- Admission ----

// Whether a bitmap render of `width` × `height` points at `scale` would be accepted:
// Unsupported without bitmap export, Empty for a size or scale that is not a positive finite
// number, TooLarge (with the pixel size) past 16,384 pixels on a side or 67,108,864 in all.
std::expected<void, ExportError> admit_bitmap(double width, double height, double scale);
// Whether a PDF render would be accepted: Unsupported without PDF export, Empty without pages or
// with a page whose width or height is not a positive finite number. `info` is not checked.
std::expected<void, ExportError> admit_pdf(std::span<const vesk_spec::PdfPage> pages,
                                           const vesk_spec::PdfInfo& info);

// ---- Starting jobs ----
// Each takes a request id (decode and bitmap render also a fresh bitmap id), records the request
// as pending, asks the tree and answers the request id. An answer the back end gives during the
// call is resolved before the starter returns. The job ends early when `owner` is disposed while
// it is pending: its waiter gets the error `reset` gives and its bitmap is released (pass a
// scope that names nothing to tie it to no scope). Fatal without a tree; a failed call to the
// tree leaves no pending request behind.

std::uint64_t start_decode(SharedBytes bytes, DecodeShared shared, DecodeCompletion callback = {},
                           vesk_reactive::Scope owner = vesk_reactive::Scope::current());
std::uint64_t start_encode(BitmapId bitmap, const vesk_spec::EncodeRequest& request,
                           EncodeShared shared, EncodeCompletion callback = {},
                           vesk_reactive::Scope owner = vesk_reactive::Scope::current());
std::uint64_t start_bitmap(std::span<const vesk_spec::DrawOp> ops, vesk_geometry::Size size,
                           double scale, BitmapShared shared, BitmapCompletion callback = {},
                           vesk_reactive::Scope owner = vesk_reactive::Scope::current());
std::uint64_t start_pdf(std::span<const vesk_spec::PdfPage> pages, const vesk_spec::PdfInfo& info,
                        PdfShared shared, PdfCompletion callback = {},
                        vesk_reactive::Scope owner = vesk_reactive::Scope::current());

// Withdraws a pending request without telling its waiter: its entry goes and the bitmap id it
// reserved is released (also when the back end answers later). Nothing for a request that is
// not pending. Dropped decode and bitmap-render futures call it.
void cancel(std::uint64_t request);

// ---- Entry points of the element tree ----

// The answers, routed by the pump. An answer for a request that is not pending is discarded (a
// bitmap it names for a cancelled request is released).
void resolve_image_decode(std::uint64_t request, std::expected<BitmapInfo, ImageError> result);
void resolve_image_encode(std::uint64_t request, std::expected<Bytes, ImageError> result);
void resolve_bitmap_render(std::uint64_t request, std::expected<BitmapInfo, ExportError> result);
void resolve_pdf_render(std::uint64_t request, std::expected<Bytes, ExportError> result);

// Releases a bitmap: at once when the tree is free, in the next pump pass while it is in use,
// not at all without a tree or on a thread whose framework state is gone.
void release(BitmapId id);
// Releases the bitmaps whose release waited for a free tree; those that still cannot be
// released (tree in use or absent) stay listed. First step of every pump pass.
void flush_deferred_releases();
// Fails every pending job (decode and encode with ImageError::Unsupported, bitmap and PDF
// renders with ExportError::Unsupported), empties the deferred releases, forgets the export
// capabilities, then releases the bitmap ids the failed jobs had reserved. The id counters keep
// counting. Called when the tree is uninstalled and before a remount.
void reset();

// Routes the image answers and the deferred releases of the event pump here.
void plug_into(tree::EventRoutes& routes);

// ---- Per-thread state ----

namespace detail {

// A pending decode or bitmap render: the bitmap id it reserved, its waiter, and the scope whose
// disposal ends it early (none when it is tied to no scope).
template <typename E>
struct BitmapJob {
  BitmapId bitmap = 0;
  Waiting<RegisteredBitmap, E> waiting;
  vesk_reactive::Scope guard;
};

// A pending encode or PDF render.
template <typename E>
struct BytesJob {
  Waiting<Bytes, E> waiting;
  vesk_reactive::Scope guard;
};

}  // namespace detail

struct TlsGroupSlots {
  // Bitmaps whose release waits for a free tree.
  LoanedCell<std::vector<BitmapId>> deferred_release;
  LoanedCell<std::unordered_map<std::uint64_t, detail::BitmapJob<ImageError>>> pending_decode;
  LoanedCell<std::unordered_map<std::uint64_t, detail::BytesJob<ImageError>>> pending_encode;
  LoanedCell<std::unordered_map<std::uint64_t, detail::BitmapJob<ExportError>>> pending_bitmap;
  LoanedCell<std::unordered_map<std::uint64_t, detail::BytesJob<ExportError>>> pending_pdf;
  PlainCell<std::uint64_t> next_req{1};
  PlainCell<std::uint64_t> next_bitmap{1};
  PlainCell<std::optional<CanvasExports>> exports;
  // Decodes and bitmap renders withdrawn before their answer: request id → reserved bitmap id,
  // so that a bitmap a late answer names is released too. Emptied by `reset`.
  LoanedCell<std::unordered_map<std::uint64_t, BitmapId>> cancelled;
};

}  // namespace vesk_core::image

VESK_CORE_ROOT_GROUP(vesk_core::image::TlsGroupSlots)

namespace vesk_core::image {

inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::deferred_release> DEFERRED_RELEASE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pending_decode> PENDING_DECODE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pending_encode> PENDING_ENCODE{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pending_bitmap> PENDING_BITMAP{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::pending_pdf> PENDING_PDF{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_req> NEXT_REQ{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::next_bitmap> NEXT_BITMAP{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::exports> EXPORTS{};
inline constexpr CellName<TlsGroupSlots, &TlsGroupSlots::cancelled> CANCELLED{};

}  // namespace vesk_core::image
