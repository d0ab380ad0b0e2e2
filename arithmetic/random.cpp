// The ziggurat tables and the rare paths of the normal variates.
#include "arithmetic/random.hpp"

#include <cmath>

namespace arithmetic {
namespace {

// Marsaglia and Tsang's constants for 256 layers: where the tail starts, and the area of
// each layer (the bottom one includes the tail) under exp(-x^2/2).
constexpr double tail_start = 3.6541528853610088;
constexpr double layer_area = 0.00492867323399;

[[nodiscard]] double density(double x) noexcept { return std::exp(-0.5 * x * x); }

}  // namespace

Normal::Normal() noexcept {
  // Each layer's right edge follows from the one below it, the layers having equal area.
  double f = density(tail_start);
  x_[0] = layer_area / f;
  x_[1] = tail_start;
  for (std::size_t n = 2; n < layers; ++n) {
    x_.at(n) = std::sqrt(-2 * std::log(layer_area / x_.at(n - 1) + f));
    f = density(x_.at(n));
  }
  x_[layers] = 0;
  for (std::size_t n = 0; n < layers; ++n) ratio_.at(n) = x_.at(n + 1) / x_.at(n);
}

double Normal::edge(Generator& g, unsigned layer, double u) noexcept {
  for (;;) {
    if (layer == 0) {
      // Beyond the tail start: Marsaglia's method, with uniforms on (0, 1] for the logarithms.
      double x = 0;
      double y = 0;
      do {
        x = std::log(1 - uniform(g)) / tail_start;
        y = std::log(1 - uniform(g));
      } while (-2 * y < x * x);
      return u < 0 ? x - tail_start : tail_start - x;
    }
    // In the wedge between the rectangle and the curve: accept below the density.
    const double x = u * x_.at(layer);
    const double f0 = std::exp(-0.5 * (x_.at(layer) * x_.at(layer) - x * x));
    const double f1 = std::exp(-0.5 * (x_.at(layer + 1) * x_.at(layer + 1) - x * x));
    if (f1 + uniform(g) * (f0 - f1) < 1.0) return x;

    const std::uint64_t bits = g.next();
    layer = bits & 0xffU;
    u = static_cast<double>(static_cast<std::int64_t>(bits) >> 11) * 0x1.0p-52;
    if (u < ratio_.at(layer) && -u < ratio_.at(layer)) return u * x_.at(layer);
  }
}

}  // namespace arithmetic
