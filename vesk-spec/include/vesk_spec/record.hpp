// Records that cross the back-end boundary travel type-erased; the receiver checks the concrete
// type on arrival. A creation record of the wrong type is reported once per kind and shown as a
// placeholder; the process-wide table of reported kinds is readable for automation.
#pragma once

#include <any>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_spec {

// A creation or patch record as it travels: any value. The tree and the back end pass it by
// reference; the caller keeps ownership.
using AnyRecord = std::any;

namespace placeholder {

// Records `key` in the placeholder table. The first report of a key logs one warning (target
// "vesk_spec::placeholder"): no renderer for piece kind "<key>" on <reason> — is the piece's
// <reason> feature enabled? (rendering a placeholder). Later reports of that key log nothing.
// Any thread may call it.
void report(std::string_view key, std::string_view reason);

// Every reported key, in ascending byte order. Any thread may call it.
std::vector<std::string> seen();

}  // namespace placeholder

// The record as `T` when that is its concrete type; otherwise reports a placeholder for `key`
// with `reason` (the back end's toolkit key) and answers null. The pointer lives as long as
// `record`.
template <typename T>
const T* props_of(std::string_view key, std::string_view reason, const AnyRecord& record) {
  if (const T* typed = std::any_cast<T>(&record)) return typed;
  placeholder::report(key, reason);
  return nullptr;
}

// The patch as `T` when that is its concrete type, else null: a patch of the wrong type is
// ignored without a report.
template <typename T>
const T* patch_of(const AnyRecord& patch) {
  return std::any_cast<T>(&patch);
}

}  // namespace vesk_spec
