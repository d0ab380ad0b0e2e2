// The output formats by name, and the making of the one chosen.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "formats/format.hpp"
#include "io/console.hpp"

namespace formats {

enum class Kind { classic, rounded, csv, json };

// The names that --format takes, in the order the help lists them.
inline constexpr std::string_view kind_names = "classic, rounded, csv, json";

// The format named `name` exactly ("classic", "rounded", "csv", "json"), or nothing.
[[nodiscard]] std::optional<Kind> kind_named(std::string_view name) noexcept;

// Makes a format of `kind` that writes to `out` for `layout`.
[[nodiscard]] std::unique_ptr<Format> make_format(Kind kind, io::Output& out, const Layout& layout);

}  // namespace formats
