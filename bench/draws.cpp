// The floor of the Monte Carlo check, and the speed of its random draws, on one thread.
//
// The floor is a loop that only draws the check's random inputs into memory: per block of
// block_trials trials, `inputs` readings each, value + sd z for normal z, or value + a (2 u - 1)
// for uniform u, into one array of inputs x block_trials, as the check's blocks hold them. It
// runs once with the ziggurat one variate at a time (the check's drawing loop before the SIMD
// draws) and once with arithmetic::Draws on each instruction-set path of the machine. The
// generators alone fill an array of variates the same ways. In each round every way runs
// once, in turn; each figure is the median over the rounds, in ns per trial or per variate,
// with the median of the per-round ratios of the ziggurat's time to each path's. A checksum
// of everything drawn is printed last, so that no loop is optimised away.
//
// Usage: ohmcalc_draws [--inputs N] [--blocks N] [--rounds N]    (defaults 4, 200, 7)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arithmetic/draws.hpp"
#include "arithmetic/montecarlo.hpp"
#include "arithmetic/random.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using arithmetic::block_trials;

struct Options {
  std::size_t inputs = 4;
  std::size_t blocks = 200;
  std::size_t rounds = 7;
};

[[nodiscard]] Options read_options(std::span<char*> args) {
  Options o;
  for (std::size_t n = 1; n + 1 < args.size(); n += 2) {
    const std::string_view name{args[n]};
    const std::size_t value = std::strtoull(args[n + 1], nullptr, 10);
    if (name == "--inputs") o.inputs = value;
    if (name == "--blocks") o.blocks = value;
    if (name == "--rounds") o.rounds = value;
  }
  o.inputs = std::max<std::size_t>(o.inputs, 1);
  o.blocks = std::max<std::size_t>(o.blocks, 1);
  o.rounds = std::max<std::size_t>(o.rounds, 1);
  return o;
}

// What a way of drawing does with a block's array: normal or uniform inputs.
enum class Kind { normal, uniform };

// The readings' values and spreads: those of the worked example, U1 I1 U2 I2 repeated.
[[nodiscard]] double value_of(std::size_t k) { return k % 2 == 0 ? 3.0 : 0.5; }
[[nodiscard]] double spread_of(std::size_t k) { return k % 2 == 0 ? 1.5 : 0.05; }

// The check's drawing loop before the SIMD draws: the ziggurat, reading by reading within a trial.
void ziggurat_inputs(Kind kind, std::uint64_t block, std::span<double> in,
                     arithmetic::Normal& normal, std::size_t inputs) {
  arithmetic::Generator g{arithmetic::mix64(1 + arithmetic::mix64(block))};
  std::vector<double> value(inputs);
  std::vector<double> spread(inputs);
  for (std::size_t k = 0; k < inputs; ++k) {
    value[k] = value_of(k);
    spread[k] = spread_of(k);
  }
  if (kind == Kind::normal) {
    for (std::size_t t = 0; t < block_trials; ++t) {
      for (std::size_t k = 0; k < inputs; ++k) {
        in[k * block_trials + t] = value[k] + spread[k] * normal(g);
      }
    }
  } else {
    for (std::size_t t = 0; t < block_trials; ++t) {
      for (std::size_t k = 0; k < inputs; ++k) {
        in[k * block_trials + t] = value[k] + spread[k] * (2 * arithmetic::uniform(g) - 1);
      }
    }
  }
}

// The same inputs from the SIMD draws: each reading's row drawn whole, then scaled.
void simd_inputs(Kind kind, std::uint64_t block, std::span<double> in, arithmetic::SimdPath path,
                 std::size_t inputs) {
  arithmetic::Draws d{1, block, path};
  for (std::size_t k = 0; k < inputs; ++k) {
    const std::span<double> row = in.subspan(k * block_trials, block_trials);
    const double value = value_of(k);
    const double spread = spread_of(k);
    if (kind == Kind::normal) {
      d.normals(row);
      for (double& x : row) x = value + spread * x;
    } else {
      d.uniforms(row);
      for (double& x : row) x = value + spread * (2 * x - 1);
    }
  }
}

[[nodiscard]] double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One way of drawing a block, by the block's number.
using DrawBlock = std::function<void(std::size_t block)>;

// Times the ways in turn within each round, so that a change in the machine's load falls
// on all of them alike. Prints for each the median over the rounds of the ns per item, and
// for each after the first (the ziggurat) the median of the per-round ratios of the first's
// time to its own. Adds to `checksum` from what was drawn.
void compare(const char* what, const char* unit, const Options& o, double items_per_block,
             std::span<double> in, double& checksum, const std::vector<DrawBlock>& ways) {
  std::vector<std::vector<double>> times(ways.size());
  for (std::size_t r = 0; r < o.rounds; ++r) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      const Clock::time_point start = Clock::now();
      for (std::size_t b = 0; b < o.blocks; ++b) ways[w](b);
      const std::chrono::duration<double, std::nano> took = Clock::now() - start;
      times[w].push_back(took.count() / (items_per_block * static_cast<double>(o.blocks)));
      checksum += in[0] + in[in.size() - 1];
    }
  }
  std::printf("%-28s ziggurat %5.2f ns/%s", what, median(times[0]), unit);
  const std::span<const arithmetic::SimdPath> paths = arithmetic::simd_paths();
  for (std::size_t w = 1; w < ways.size(); ++w) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < o.rounds; ++r) ratios.push_back(times[0][r] / times[w][r]);
    std::printf("  %s %5.2f (x%.2f)", arithmetic::simd_path_name(paths[w - 1]), median(times[w]),
                median(ratios));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = read_options({argv, static_cast<std::size_t>(argc)});
  arithmetic::Normal normal;
  std::vector<double> in(o.inputs * block_trials);
  const std::span<const arithmetic::SimdPath> paths = arithmetic::simd_paths();
  double checksum = 0;  // of everything drawn, printed at the end
  std::printf("%zu blocks of %zu trials, %zu inputs per trial, median of %zu rounds, one thread\n",
              o.blocks, block_trials, o.inputs, o.rounds);
  std::printf(
      "(ns per trial or per variate; in brackets the median over the rounds of the\n"
      "ziggurat's time over the path's, measured side by side)\n");

  for (const Kind kind : {Kind::normal, Kind::uniform}) {
    std::vector<DrawBlock> ways{
        [&](std::size_t b) { ziggurat_inputs(kind, b, in, normal, o.inputs); }};
    for (const arithmetic::SimdPath path : paths) {
      ways.emplace_back([&, path](std::size_t b) { simd_inputs(kind, b, in, path, o.inputs); });
    }
    compare(kind == Kind::normal ? "floor, normal inputs" : "floor, uniform inputs", "trial", o,
            block_trials, in, checksum, ways);
  }

  // The generators alone, a whole block's array of variates per block.
  const auto variates = static_cast<double>(in.size());
  std::vector<DrawBlock> normals{[&](std::size_t b) {
    arithmetic::Generator g{arithmetic::mix64(1 + arithmetic::mix64(b))};
    for (double& x : in) x = normal(g);
  }};
  std::vector<DrawBlock> uniforms{[&](std::size_t b) {
    arithmetic::Generator g{arithmetic::mix64(1 + arithmetic::mix64(b))};
    for (double& x : in) x = arithmetic::uniform(g);
  }};
  for (const arithmetic::SimdPath path : paths) {
    normals.emplace_back([&, path](std::size_t b) { arithmetic::Draws{1, b, path}.normals(in); });
    uniforms.emplace_back([&, path](std::size_t b) { arithmetic::Draws{1, b, path}.uniforms(in); });
  }
  compare("generator, normal variates", "variate", o, variates, in, checksum, normals);
  compare("generator, uniform variates", "variate", o, variates, in, checksum, uniforms);
  std::printf("checksum %.17g\n", checksum);
  return 0;
}
