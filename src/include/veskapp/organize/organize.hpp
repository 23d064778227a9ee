// The organize page: creating, renaming, colouring, grouping, trashing and restoring the lists
// and groups, in one section for groups and one for lists. Every change goes through the scene.
// Main thread only.
#pragma once

#include <veskapp/model/document.hpp>
#include <veskapp/scene/scene.hpp>

#include <vesk_core/build.hpp>
#include <vesk_reactive/signal.hpp>

#include <string>

namespace veskapp::organize {

using vesk_core::build::AnyPiece;

// The page: an introduction, the groups section and the lists section, in a form.
AnyPiece page(const scene::Scene& scene);

// The section of one kind (list or group): the create row, then one block per list or group,
// those not in the trash first, each group by id.
AnyPiece collection(const scene::Scene& scene, model::Kind kind);

// The create row: the name field and the create button; both create an item of the kind titled
// with the trimmed name (nothing for a blank one) and empty the name once it is made.
AnyPiece create_row(vesk_reactive::Signal<std::string> name, const scene::Scene& scene,
                    model::Kind kind);

}  // namespace veskapp::organize
