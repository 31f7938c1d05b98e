#pragma once

namespace zampora {

// Which part of the composite page a style applies to: the passage, the reference,
// both of them, or the box ("div") that holds both.
enum class TextSection { text, reference, both, div };

}  // namespace zampora
