// Everything of the reactive runtime in one include: signals, memos, effects, watches, bound
// properties, triggers, scopes, bindings, flushing and batching.
#pragma once

#include <vesk_reactive/bind.hpp>
#include <vesk_reactive/binding.hpp>
#include <vesk_reactive/effect.hpp>
#include <vesk_reactive/flush.hpp>
#include <vesk_reactive/keys.hpp>
#include <vesk_reactive/memo.hpp>
#include <vesk_reactive/runtime.hpp>
#include <vesk_reactive/scope.hpp>
#include <vesk_reactive/signal.hpp>
#include <vesk_reactive/tree_hook.hpp>
#include <vesk_reactive/trigger.hpp>
