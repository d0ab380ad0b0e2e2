// One entry per format: its name and how it is made.
#include "formats/factory.hpp"

#include <array>
#include <utility>

#include "formats/classic.hpp"
#include "formats/csv.hpp"
#include "formats/json.hpp"
#include "formats/rounded.hpp"

namespace formats {
namespace {

// Maps a format's name to its Kind by searching this table, then a Kind to a newly allocated
// writer that the caller owns.
constexpr std::array<std::pair<std::string_view, Kind>, 4> kinds{{
    {"classic", Kind::classic},
    {"rounded", Kind::rounded},
    {"csv", Kind::csv},
    {"json", Kind::json},
}};

}  // namespace

std::optional<Kind> kind_named(std::string_view name) noexcept {
  for (const auto& [known, kind] : kinds) {
    // Case counts, so "CSV" finds nothing.
    if (known == name) return kind;
  }
  return std::nullopt;
}

std::unique_ptr<Format> make_format(Kind kind, io::Output& out, const Layout& layout) {
  switch (kind) {
    case Kind::rounded:
      return std::make_unique<Rounded>(out, layout);
    case Kind::csv:
      // The header argument keeps its default, true, so begin() writes the column names.
      return std::make_unique<Csv>(out, layout);
    case Kind::json:
      return std::make_unique<Json>(out, layout);
    // Leaves the switch for the final return, which also serves a value outside the enumerators,
    // so the result is never null.
    case Kind::classic:
      break;
  }
  return std::make_unique<Classic>(out, layout);
}

}  // namespace formats
