// The text of a number kept while it stays the same.
#include "formats/columns.hpp"

#include <cmath>
#include <cstddef>
#include <string_view>

namespace formats {

void CachedText::make(double x) noexcept {
  char* const end = null_ && !std::isfinite(x)
                        ? std::string_view{"null"}.copy(bytes_.data(), 4) + bytes_.data()
                        : numbers::format_shortest(x, bytes_.data());
  x_ = x;
  size_ = static_cast<std::size_t>(end - bytes_.data());
}

}  // namespace formats
