// The classic report: the layout of its ten lines.
#include "formats/classic.hpp"

#include <gtest/gtest.h>

#include "tests/support.hpp"

namespace {

TEST(Classic, WritesTenLinesInTheirLayout) {
  io::StringSink sink;
  io::Output out{sink, false};
  formats::Classic classic{out, {support::default_sources}};
  const arithmetic::Readings r{3, 0.5, 4.5, 0.4};
  classic.cycle({1, 1, 1, r, support::derive(r)});
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.text(), support::report1);
}

}  // namespace
