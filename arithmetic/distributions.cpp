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

// Errors give NaN or infinity instead of exceptions, so the summary stays noexcept.
using quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

}  // namespace

double chi_squared_tail(double chi2, std::uint64_t dof) noexcept {
  const boost::math::chi_squared_distribution<double, quiet> distribution{static_cast<double>(dof)};
  return boost::math::cdf(boost::math::complement(distribution, chi2));
}

double students_t_quantile(double p, std::uint64_t dof) noexcept {
  using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;
  try {
    const boost::math::students_t_distribution<double, Policy> t{static_cast<double>(dof)};
    return boost::math::quantile(t, p);
  } catch (...) {
    return std::numeric_limits<double>::infinity();
  }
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
