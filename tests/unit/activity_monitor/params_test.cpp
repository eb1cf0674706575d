/*
 * Fixes how request values turn into URL text: escaping for one path segment, form-style escaping
 * for query parts, assembly of a sorted query string, and rendering of an AnyValue as a path
 * segment. The escaping tests compare plain strings. Rendering can fail, so those tests first
 * assert whether a value or an error came back and only then read it. A table of labelled cases
 * drives the successful renderings, while the failures are checked by their exact message.
 */
#include "activity_monitor/params.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace hv::activity_monitor {
namespace {

TEST(EscapePathSegment, KeepsOnlyTheSegmentSafeCharacters) {
  EXPECT_EQ(escapePathSegment("AZaz09-_.~$&+:=@"), "AZaz09-_.~$&+:=@");
  EXPECT_EQ(escapePathSegment("a/b"), "a%2Fb");
  EXPECT_EQ(escapePathSegment("a b"), "a%20b");
  // Not every sub-delimiter is kept: ";" and "," are escaped here although "$", "&", "+" and "="
  // pass unchanged in a path segment.
  EXPECT_EQ(escapePathSegment(";,?#%"), "%3B%2C%3F%23%25");
  // Escaping goes byte by byte, so one character of two UTF-8 bytes gives two escapes.
  EXPECT_EQ(escapePathSegment("\xC3\xA9"), "%C3%A9");
  // The explicit length 2 is needed: built from the bare literal, the string would end at the
  // leading NUL.
  EXPECT_EQ(escapePathSegment(std::string("\0\x7F", 2)), "%00%7F");
  EXPECT_EQ(escapePathSegment(""), "");
}

TEST(EscapeQueryComponent, BlankIsPlusAndSubDelimitersAreEscaped) {
  EXPECT_EQ(escapeQueryComponent("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(escapeQueryComponent("john doe"), "john+doe");
  EXPECT_EQ(escapeQueryComponent("a&b=c+d"), "a%26b%3Dc%2Bd");
  EXPECT_EQ(escapeQueryComponent("x/y?z#%@"), "x%2Fy%3Fz%23%25%40");
  EXPECT_EQ(escapeQueryComponent("\xFF"), "%FF");
}

TEST(EncodeQuery, SortsByNameAndKeepsTheOrderOfEqualNames) {
  EXPECT_EQ(encodeQuery({}), "");
  // The two "b" entries must stay x before y, so the sort has to be stable.
  EXPECT_EQ(encodeQuery({{"since", "1"}, {"b", "x"}, {"a", "2"}, {"b", "y"}}),
            "a=2&b=x&b=y&since=1");
  EXPECT_EQ(encodeQuery({{"name", ""}}), "name=");
}

struct RenderCase {
  const char* label;
  AnyValue value;
  std::string expected;
};

class RenderPathParameter : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderPathParameter, RendersEachKind) {
  auto rendered = renderPathParameter(GetParam().value);
  ASSERT_TRUE(rendered) << rendered.error().text;
  EXPECT_EQ(*rendered, GetParam().expected);
}

// Numbers come out in the shortest digits that identify them, without an exponent: 1e-7 gives
// 0.0000001, and 0.1f gives 0.1 rather than the digits of its widened double. In a list the comma
// inside "a,b" becomes %2C while the joining commas stay bare, so the elements can still be told
// apart.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RenderPathParameter,
    testing::Values(
        RenderCase{"text", "domain", "domain"}, RenderCase{"escaped_text", "a/b c", "a%2Fb%20c"},
        RenderCase{"empty_text", "", ""}, RenderCase{"negative", -42, "-42"},
        RenderCase{"int64_min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        RenderCase{"uint64_max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        RenderCase{"true", true, "true"}, RenderCase{"false", false, "false"},
        RenderCase{"fraction", 0.1, "0.1"}, RenderCase{"whole_double", 100.0, "100"},
        RenderCase{"tiny", 1e-7, "0.0000001"}, RenderCase{"huge", 1e21, "1000000000000000000000"},
        RenderCase{"float_shortest", 0.1f, "0.1"}, RenderCase{"negative_zero", -0.0, "-0"},
        RenderCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
        RenderCase{"infinity", -std::numeric_limits<double>::infinity(), "-Inf"},
        RenderCase{"list", AnyValue::List{"a,b", 1, true}, "a%2Cb,1,true"},
        RenderCase{"empty_list", AnyValue::List{}, ""},
        RenderCase{"reference", std::make_shared<const AnyValue>("script"), "script"},
        RenderCase{"reference_to_reference",
                   std::make_shared<const AnyValue>(std::make_shared<const AnyValue>(7)), "7"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RenderPathParameterErrors, NullReferenceFailsWhereverItSits) {
  // The message is the same for a bare null and for one inside a list; it gives no index.
  for (const AnyValue& value :
       {AnyValue(AnyValue::Ref{}), AnyValue(AnyValue::List{"a", AnyValue::Ref{}})}) {
    auto rendered = renderPathParameter(value);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error().text, "value is a nil pointer");
  }
}

// "." and ".." would be taken as dot segments when the URL is resolved and address another
// resource; anything longer is an ordinary segment.
TEST(RenderPathParameterErrors, DotSegmentsAreRefused) {
  struct Case {
    AnyValue value;
    const char* shown;
  };
  // What counts is the rendered text: a list holding just ".." renders as ".." and is refused,
  // while {".", "."} renders as ".,." and passes below.
  for (const auto& [value, shown] :
       {Case{".", "."}, Case{"..", ".."}, Case{AnyValue::List{".."}, ".."}}) {
    auto rendered = renderPathParameter(value);
    ASSERT_FALSE(rendered) << shown;
    EXPECT_EQ(rendered.error().text, std::string("invalid path parameter \"") + shown +
                                         "\": refusing to send a request for it");
  }
  for (const AnyValue& value :
       {AnyValue("..."), AnyValue(".a"), AnyValue(AnyValue::List{".", "."})}) {
    EXPECT_TRUE(renderPathParameter(value));
  }
}

}  // namespace
}  // namespace hv::activity_monitor
