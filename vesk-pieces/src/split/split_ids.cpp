// The element ids the split container gives its nodes.
#include <vesk_pieces/split/split.hpp>

#include <vesk_core/element_id.hpp>

namespace vesk_pieces::split {

VESK_DECLARE_ELEMENT_ID(kSplitDivider, "vesk_split_divider");

}  // namespace vesk_pieces::split
