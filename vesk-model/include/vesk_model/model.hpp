// Everything of the model store in one include: keys, paths, observation, change notification,
// keyed stores and the undo stack.
#pragma once

#include <vesk_model/change.hpp>
#include <vesk_model/key.hpp>
#include <vesk_model/observe.hpp>
#include <vesk_model/path.hpp>
#include <vesk_model/store.hpp>
#include <vesk_model/undo.hpp>
#include <vesk_model/value.hpp>
