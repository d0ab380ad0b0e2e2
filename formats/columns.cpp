// The text of a number kept while it stays the same.
#include "formats/columns.hpp"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "arithmetic/sources.hpp"
#include "formats/text.hpp"

namespace formats {

void CachedText::make(double x) noexcept {
  char* const end = null_ && !std::isfinite(x)
                        ? std::string_view{"null"}.copy(bytes_.data(), 4) + bytes_.data()
                        : numbers::format_shortest(x, bytes_.data());
  x_ = x;
  size_ = static_cast<std::size_t>(end - bytes_.data());
}

std::array<std::string, bench_names.size()> bench_texts(const Layout& layout) {
  std::array<std::string, bench_names.size()> texts;
  append_shortest(texts[0], layout.bench.Ustep);
  append_shortest(texts[1], layout.bench.Istep);
  append_shortest(texts[2], layout.bench.Izero);
  std::string& sources = texts[3];
  for (const arithmetic::Source& s : layout.sources) {
    // The keys are names such as "U1"; ':' and ';' in one would make the field ambiguous.
    assert(needs_no_quoting(s.key) && s.key.find_first_of(":;") == std::string_view::npos);
    if (!sources.empty()) sources += ';';
    (sources += s.key) += ':';
    append_shortest(sources, s.u);
  }
  return texts;
}

}  // namespace formats
