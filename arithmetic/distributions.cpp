// Boost.Math's chi-squared and Student's t distributions, without exceptions.
#include "arithmetic/distributions.hpp"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/policy.hpp>
#include <cmath>
#include <limits>

namespace arithmetic {
namespace {

namespace policies = boost::math::policies;

// The one error policy of both: an argument out of range, an overflow, a pole or a failed
// iteration gives NaN or infinity instead of an exception, so both functions are noexcept.
using quiet = policies::policy<policies::domain_error<policies::ignore_error>,
                               policies::overflow_error<policies::ignore_error>,
                               policies::pole_error<policies::ignore_error>,
                               policies::evaluation_error<policies::ignore_error>>;

// The t quantile is worked out in double precision rather than Boost's default long double:
// the factor it gives has always been computed so, and the verdicts it decides stay as they
// were. (Promoted, about half of the factors for 0 to 200,000 degrees change in the last
// bits.)
using quiet_in_double = policies::normalise<quiet, policies::promote_double<false>>::type;

}  // namespace

double chi_squared_tail(double chi2, std::uint64_t dof) noexcept {
  const boost::math::chi_squared_distribution<double, quiet> distribution{static_cast<double>(dof)};
  return boost::math::cdf(boost::math::complement(distribution, chi2));
}

double students_t_quantile(double p, std::uint64_t dof) noexcept {
  const boost::math::students_t_distribution<double, quiet_in_double> t{static_cast<double>(dof)};
  const double quantile = boost::math::quantile(t, p);
  // Boost's NaN for arguments out of range, and its -infinity for p = 0, become the
  // infinity that stops any verdict from being taken on the factor.
  return std::isfinite(quantile) ? quantile : std::numeric_limits<double>::infinity();
}

double coverage_factor_at(double coverage, double dof) noexcept {
  const double tail = (100 - coverage) / 200;
  double k = 0;
  if (std::isinf(dof)) {
    const boost::math::normal_distribution<double, quiet> normal;
    k = boost::math::quantile(boost::math::complement(normal, tail));
  } else {
    const boost::math::students_t_distribution<double, quiet> t{dof};
    k = boost::math::quantile(boost::math::complement(t, tail));
  }
  // A coverage so small that the tail rounds to 1/2 gives the median, which Boost may write
  // as -0: a coverage factor has no sign.
  return std::abs(k);
}

}  // namespace arithmetic
