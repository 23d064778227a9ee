/*
 * Decodes packed numbers into text anchors and operation codes, and supplies a shared empty
 * instance list. Anchors are forced into range, whereas invalid codes are refused.
 */
#include "vesk_spec/draw_op.hpp"

#include <cmath>

namespace vesk_spec {

TextAnchor TextAnchor::unpack(double number) {
  double rounded = std::round(number);
  if (std::isnan(rounded) || rounded < 0) rounded = 0;
  if (rounded > 11) rounded = 11;
  const int packed = static_cast<int>(rounded);
  // The horizontal part counts in fours: 9 gives horizontal 2, vertical 1.
  return TextAnchor{static_cast<Horizontal>(packed / 4), static_cast<Vertical>(packed % 4)};
}

std::optional<OpCode> OpCode::from_wire(double number) {
  if (!(number >= 0 && number <= static_cast<int>(SetBlend))) return std::nullopt;
  const int code = static_cast<int>(number);
  // Refuses fractions: 2.5 truncates to 2, which differs.
  if (code != number) return std::nullopt;
  return OpCode(static_cast<Value>(code));
}

namespace draw_op {

const InstancesData& Instances::empty() {
  static const InstancesData kEmpty;
  return kEmpty;
}

}  // namespace draw_op

}  // namespace vesk_spec
