// The kernels of draws.hpp, written once for every lane width. Each path's file defines, in
// an unnamed namespace, a struct L of
//   U, F         its vectors of W 64-bit integers and W doubles (plain scalars for W = 1);
//   width        W, a divisor of draw_lanes;
//   root(F)      the correctly rounded square root of each lane;
//   below(F, F)  a mask of all ones in each lane where a < b, else 0;
// and includes this file inside that namespace, so that each path's copies of these
// templates are its own, compiled for its instruction set, and never merged by the linker
// with another path's. Only +, -, *, / and sqrt of doubles, each rounded once, and integer
// bit operations are used, in the same order on every path: every path gives the same bits.
//
// Not a header of its own: it relies on the includes and the namespace of the file that
// includes it (<array>, <bit>, <cstddef>, <cstdint>, <cstring>, <utility>,
// arithmetic/draws_paths.hpp).

// A double's bits as 2^52 plus a whole number n < 2^52: subtracting 2^52 gives n exactly.
constexpr std::uint64_t two_52_bits = 0x4330000000000000U;
// The bits of 1.0: with a 52-bit fraction k, the double 1 + k 2^-52.
constexpr std::uint64_t one_bits = 0x3ff0000000000000U;

template <class V>
[[nodiscard]] V load(const std::uint64_t* p) noexcept {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
void store(void* p, V v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

template <class L>
[[nodiscard]] typename L::F as_double(typename L::U bits) noexcept {
  return std::bit_cast<typename L::F>(bits);
}

template <class L>
[[nodiscard]] typename L::U as_bits(typename L::F x) noexcept {
  return std::bit_cast<typename L::U>(x);
}

// a where the mask is all ones, b where it is 0.
template <class L>
[[nodiscard]] typename L::F select(typename L::U mask, typename L::F a, typename L::F b) noexcept {
  return as_double<L>((as_bits<L>(a) & mask) | (as_bits<L>(b) & ~mask));
}

// Whole numbers n < 2^52, exactly.
template <class L>
[[nodiscard]] typename L::F whole(typename L::U n) noexcept {
  return as_double<L>(n | two_52_bits) - 0x1p52;
}

template <class L>
[[nodiscard]] typename L::U rotl(typename L::U x, unsigned k) noexcept {
  return (x << k) | (x >> (64U - k));
}

// xoshiro256** on W lanes; the multiplications by 5 and 9 as shifts and adds, which every
// instruction set has for 64-bit lanes.
template <class L>
struct Xoshiro {
  typename L::U s0, s1, s2, s3;

  [[nodiscard]] typename L::U next() noexcept {
    const typename L::U five = (s1 << 2U) + s1;
    const typename L::U r = rotl<L>(five, 7);
    const typename L::U result = (r << 3U) + r;
    const typename L::U t = s1 << 17U;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = rotl<L>(s3, 45);
    return result;
  }
};

// Lanes [first, first + W) of `state` (word w of lane j at [w * draw_lanes + j]).
template <class L>
[[nodiscard]] Xoshiro<L> load_lanes(const std::uint64_t* state, std::size_t first) noexcept {
  return {load<typename L::U>(state + first), load<typename L::U>(state + draw_lanes + first),
          load<typename L::U>(state + 2 * draw_lanes + first),
          load<typename L::U>(state + 3 * draw_lanes + first)};
}

template <class L>
void store_lanes(std::uint64_t* state, std::size_t first, const Xoshiro<L>& x) noexcept {
  store(state + first, x.s0);
  store(state + draw_lanes + first, x.s1);
  store(state + 2 * draw_lanes + first, x.s2);
  store(state + 3 * draw_lanes + first, x.s3);
}

// The top 53 bits of x times 2^-53, exactly: the two parts are whole numbers below 2^52.
template <class L>
[[nodiscard]] typename L::F unit(typename L::U x) noexcept {
  const typename L::F high = whole<L>(x >> 32U);
  const typename L::F low = whole<L>((x >> 11U) & 0x1fffffU);
  return high * 0x1p-32 + low * 0x1p-53;
}

// c[0] + z (c[1] + z (c[2] + ...)), by Horner's rule, written out term by term: a loop
// would not be unrolled at -O2. (Estrin's scheme, with shorter chains of dependent
// operations, was no faster: the draws are bound by the count of multiplications.)
template <class L, std::size_t n, std::size_t... k>
[[nodiscard, gnu::always_inline]] inline typename L::F horner(
    typename L::F z, const std::array<double, n>& c, std::index_sequence<k...> /*terms*/) noexcept {
  typename L::F p = typename L::F{} + c[n - 1];
  ((p = p * z + c[n - 2 - k]), ...);
  return p;
}

template <class L, std::size_t n>
[[nodiscard, gnu::always_inline]] inline typename L::F horner(
    typename L::F z, const std::array<double, n>& c) noexcept {
  return horner<L>(z, c, std::make_index_sequence<n - 1>{});
}

// The natural logarithm of v in [2^-52, 1]: v = 2^e m with m in (sqrt(1/2), sqrt(2)], and
// ln m = 2 atanh(s) = 2 s + 2 s^3/3 + 2 s^5/5 + ... with s = (m - 1) / (m + 1), |s| < 0.1716,
// the series' coefficients after 2 s replaced by the minimax polynomial of fdlibm's log
// (Sun Microsystems, 1993) for that range, good to about 2^-58. ln 2 in two parts, the
// first with 11 bits to spare, makes e ln 2 exact to a double's precision.
template <class L>
[[nodiscard, gnu::always_inline]] inline typename L::F log_unit(typename L::F v) noexcept {
  using F = typename L::F;
  using U = typename L::U;
  constexpr double sqrt2 = 1.4142135623730951;
  constexpr double ln2_high = 0x1.62e42fee00000p-1;
  constexpr double ln2_low = 0x1.a39ef35793c76p-33;
  // 2 / 3, 2 / 5, ... adjusted for the range of s (fdlibm's Lg1 to Lg7).
  constexpr std::array<double, 7> odd{6.666666666666735130e-01, 3.999999999940941908e-01,
                                      2.857142874366239149e-01, 2.222219843214978396e-01,
                                      1.818357216161805012e-01, 1.531383769920937332e-01,
                                      1.479819860511658591e-01};
  const U bits = as_bits<L>(v);
  F m = as_double<L>((bits & 0x000fffffffffffffU) | one_bits);
  const U halve = L::below(F{} + sqrt2, m);
  m = select<L>(halve, m * 0.5, m);
  const F e = whole<L>((bits >> 52U) + (halve & 1U)) - 1023.0;
  const F f = m - 1.0;
  const F s = f / (f + 2.0);
  const F z = s * s;
  const F twice_s = s * 2.0;
  const F log_m = twice_s + s * (z * horner<L>(z, odd));
  return e * ln2_high + (log_m + e * ln2_low);
}

// cos(2 pi u) and sin(2 pi u) for u = m - 1, m in [1, 2) with the 52 fraction bits k of x:
// q, the nearest quarter turn, comes from the bits, so that f = u - q/4 in [-1/8, 1/8] is
// exact; the sine and cosine of t = 2 pi f, |t| <= pi/4, are the minimax polynomials of
// fdlibm's __kernel_sin and __kernel_cos (degrees 13 and 14, good to about 2^-58).
template <class L>
struct Turn {
  typename L::F cos, sin;
};

template <class L>
[[nodiscard, gnu::always_inline]] inline Turn<L> turn(typename L::U x) noexcept {
  using F = typename L::F;
  using U = typename L::U;
  constexpr double two_pi = 6.283185307179586;
  // Near -1/3!, 1/5!, ... and -1/2!, 1/4!, ...: fdlibm's S1 to S6, and -1/2 and C1 to C6.
  constexpr std::array<double, 6> sin_c{-1.66666666666666324348e-01, 8.33333333332248946124e-03,
                                        -1.98412698298579493134e-04, 2.75573137070700676789e-06,
                                        -2.50507602534068634195e-08, 1.58969099521155010221e-10};
  constexpr std::array<double, 7> cos_c{-0.5,
                                        4.16666666666666019037e-02,
                                        -1.38888888888741095749e-03,
                                        2.48015872894767294178e-05,
                                        -2.75573143513906633035e-07,
                                        2.08757232129817482790e-09,
                                        -1.13596475577881948265e-11};
  const U k = x >> 12U;
  const F m = as_double<L>(k | one_bits);
  const U q = (k + (std::uint64_t{1} << 49U)) >> 50U;  // 0 to 4
  // 1 + q/4 is one's bits plus q in the top of the fraction (2 for q = 4).
  const F f = m - as_double<L>(one_bits + (q << 50U));
  const F t = f * two_pi;
  const F z = t * t;
  const F s = t + (t * z) * horner<L>(z, sin_c);
  const F c = 1.0 + z * horner<L>(z, cos_c);
  // A quarter turn more swaps cos and sin and negates the new cos.
  const U swap = U{} - (q & 1U);
  const U cos_sign = ((q + 1U) & 2U) << 62U;  // q = 1 or 2
  const U sin_sign = (q & 2U) << 62U;         // q = 2 or 3
  return {as_double<L>(as_bits<L>(select<L>(swap, s, c)) ^ cos_sign),
          as_double<L>(as_bits<L>(select<L>(swap, c, s)) ^ sin_sign)};
}

// The Box-Muller pair of two outputs of each lane: r cos(2 pi u2), r sin(2 pi u2), with
// r = sqrt(-2 ln v). v = 1 - u1 = 2 - (1 + u1) and u2 are made from the top 52 bits of the
// outputs, as 1 + u is a double's fraction: no conversion, no multiplication. Always
// inlined, as are the functions it calls, so that two pairs are scheduled together.
template <class L>
[[nodiscard, gnu::always_inline]] inline Turn<L> normal_pair(typename L::U x1,
                                                             typename L::U x2) noexcept {
  const typename L::F v = 2.0 - as_double<L>((x1 >> 12U) | one_bits);
  const typename L::F r = L::root(log_unit<L>(v) * -2.0);
  const Turn<L> a = turn<L>(x2);
  return {r * a.cos, r * a.sin};
}

template <class L>
void store_pair(double* out, std::size_t step, std::size_t first, const Turn<L>& z) noexcept {
  double* at = out + 2 * draw_lanes * step + first;
  store(at, z.cos);
  store(at + draw_lanes, z.sin);
}

// `steps` steps of normal pairs on lanes [first, first + W), two outputs of each lane per
// step; draws.hpp says where each variate lands. Two steps are computed side by side: each
// is a long chain of dependent operations (the polynomials), and two independent chains
// keep the arithmetic units busy.
template <class L>
void normal_lanes(std::uint64_t* state, std::size_t first, double* out,
                  std::size_t steps) noexcept {
  Xoshiro<L> x = load_lanes<L>(state, first);
  std::size_t step = 0;
  for (; step + 2 <= steps; step += 2) {
    const typename L::U x1 = x.next();
    const typename L::U x2 = x.next();
    const typename L::U x3 = x.next();
    const typename L::U x4 = x.next();
    const Turn<L> a = normal_pair<L>(x1, x2);
    const Turn<L> b = normal_pair<L>(x3, x4);
    store_pair<L>(out, step, first, a);
    store_pair<L>(out, step + 1, first, b);
  }
  if (step < steps) {
    const typename L::U x1 = x.next();
    const typename L::U x2 = x.next();
    store_pair<L>(out, step, first, normal_pair<L>(x1, x2));
  }
  store_lanes<L>(state, first, x);
}

// `steps` steps of uniforms on lanes [first, first + W), one output of each lane per step.
template <class L>
void uniform_lanes(std::uint64_t* state, std::size_t first, double* out,
                   std::size_t steps) noexcept {
  Xoshiro<L> x = load_lanes<L>(state, first);
  for (std::size_t step = 0; step < steps; ++step) {
    store(out + draw_lanes * step + first, unit<L>(x.next()));
  }
  store_lanes<L>(state, first, x);
}

template <class L>
void normal_steps(std::uint64_t* state, double* out, std::size_t steps) noexcept {
  for (std::size_t first = 0; first < draw_lanes; first += L::width) {
    normal_lanes<L>(state, first, out, steps);
  }
}

template <class L>
void uniform_steps(std::uint64_t* state, double* out, std::size_t steps) noexcept {
  for (std::size_t first = 0; first < draw_lanes; first += L::width) {
    uniform_lanes<L>(state, first, out, steps);
  }
}

template <class L>
[[nodiscard]] constexpr draws_detail::Kernels kernels() noexcept {
  static_assert(draw_lanes % L::width == 0);
  return {normal_steps<L>, uniform_steps<L>};
}
