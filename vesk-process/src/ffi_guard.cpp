#include <vesk_log/log.hpp>
#include <vesk_process/ffi_guard.hpp>

#include <cxxabi.h>

#include <atomic>
#include <string>

namespace vesk_process::ffi_guard {
namespace {

constexpr std::string_view kTarget = "vesk_process::ffi_guard";

// Set once and never freed: callbacks on any thread may run it until the process ends.
std::atomic<std::function<void()>*> g_recovery{nullptr};

std::string message_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (const char* text) {
    return text != nullptr ? std::string(text) : std::string("<non-string panic>");
  } catch (const std::string& text) {
    return text;
  } catch (std::string_view text) {
    return std::string(text);
  } catch (...) {
    return "<non-string panic>";
  }
}

}  // namespace

void set_recovery(std::function<void()> recovery) {
  auto* installed = new std::function<void()>(std::move(recovery));
  std::function<void()>* expected = nullptr;
  if (!g_recovery.compare_exchange_strong(expected, installed, std::memory_order_acq_rel)) {
    delete installed;
  }
}

bool has_recovery() {
  return g_recovery.load(std::memory_order_acquire) != nullptr;
}

namespace {

void contained(const std::exception_ptr& failure) noexcept {
  try {
    std::string message = message_of(failure);
    vesk_log::error(kTarget, "panic contained at an FFI boundary: {}", message);
  } catch (...) {
    // Logging itself failed (out of memory): there is nothing left to report with.
  }
  std::function<void()>* recovery = g_recovery.load(std::memory_order_acquire);
  if (recovery == nullptr || !*recovery) return;
  try {
    (*recovery)();
  } catch (...) {
    // The recovery must not carry a second failure into the C caller either.
    try {
      vesk_log::error(kTarget, "recovery after a contained panic failed: {}",
                      message_of(std::current_exception()));
    } catch (...) {
    }
  }
}

}  // namespace

bool detail::run_guarded(void (*call)(void*), void* context) {
  try {
    call(context);
    return true;
  } catch (abi::__forced_unwind&) {
    // Thread cancellation must finish unwinding; swallowing it aborts the process.
    throw;
  } catch (...) {
    contained(std::current_exception());
  }
  return false;
}

}  // namespace vesk_process::ffi_guard
