/*
 * Table-driven check of marlune::approximatelyEqual, run in both argument orders, as float unless
 * a row is marked for double. The rows pin the edges. NaN is never equal, and infinities equal
 * only themselves. The tolerance is one epsilon of the larger magnitude, and near zero a floor
 * admits the type's smallest normal but not twice it.
 */
#include "common/ApproximatelyEqual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace
{
// Infinity must equal itself, unlike NaN.
constexpr auto infinity = std::numeric_limits<float>::infinity();
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
// For float this is 2^-23, the gap between 1 and the next float above it.
constexpr auto eps = std::numeric_limits<float>::epsilon();
// The smallest positive normal float, not the most negative value.
constexpr auto smallestNormal = std::numeric_limits<float>::min();
constexpr auto largest = std::numeric_limits<float>::max();

constexpr auto epsD = std::numeric_limits<double>::epsilon();
// Far below the float one, which is why "double: zero and the smallest normal float" expects
// false.
constexpr auto smallestNormalD = std::numeric_limits<double>::min();
} // namespace

/** One comparison. Single-precision rows hold float values (exactly
    representable in the double fields) and are compared as floats. */
struct EqualityRow
{
    // Shown by PrintTo in place of the raw bytes gtest would otherwise dump.
    const char* label;
    double a;
    double b;
    bool equal;
    // Defaults to false, so the float rows leave it out.
    bool inDouble = false;
};

// gtest finds this overload by name and uses it to describe a failing parameter.
void PrintTo (const EqualityRow& row, std::ostream* os) { *os << row.label; }

class ApproximatelyEqual : public testing::TestWithParam<EqualityRow> {};

TEST_P (ApproximatelyEqual, TellsChangedValuesFromUnchangedOnes)
{
    const auto row = GetParam();

    const auto compare = [&row] (double x, double y)
    {
        // Float rows hold values a float represents exactly, so the narrowing casts lose nothing.
        // "double: a float epsilon above one" is false only because it stays in double, where the
        // tolerance is far smaller.
        return row.inDouble ? marlune::approximatelyEqual (x, y)
                            : marlune::approximatelyEqual (static_cast<float> (x), static_cast<float> (y));
    };

    EXPECT_EQ (compare (row.a, row.b), row.equal) << row.label;
    // The verdict must not depend on which value comes first.
    EXPECT_EQ (compare (row.b, row.a), row.equal) << row.label << ", arguments swapped";
}

// One epsilon relative to the larger magnitude: 1 + eps is the float just above
// 1, and below 1 the spacing halves, so 1 - eps lies two steps below. The rows
// whose difference equals the bound exactly ("exactly one epsilon", "one
// epsilon below", "zero and the smallest normal") tell <= from <; "one epsilon
// below one" also tells the larger magnitude from the smaller one.
INSTANTIATE_TEST_SUITE_P (Table, ApproximatelyEqual, testing::Values (
    EqualityRow { "NaN and NaN", notANumber, notANumber, false },
    EqualityRow { "NaN and zero", notANumber, 0.0f, false },
    EqualityRow { "NaN and one", notANumber, 1.0f, false },
    EqualityRow { "NaN and infinity", notANumber, infinity, false },
    EqualityRow { "infinity and itself", infinity, infinity, true },
    EqualityRow { "minus infinity and itself", -infinity, -infinity, true },
    EqualityRow { "infinity and minus infinity", infinity, -infinity, false },
    EqualityRow { "infinity and the largest float", infinity, largest, false },
    EqualityRow { "infinity and zero", infinity, 0.0f, false },
    EqualityRow { "minus infinity and minus one", -infinity, -1.0f, false },
    EqualityRow { "same value", 0.75f, 0.75f, true },
    EqualityRow { "zero and minus zero", 0.0f, -0.0f, true },
    EqualityRow { "exactly one epsilon above one", 1.0f, 1.0f + eps, true },
    EqualityRow { "two epsilons above one", 1.0f, 1.0f + 2.0f * eps, false },
    EqualityRow { "one epsilon below one", 1.0f, 1.0f - eps, true },
    EqualityRow { "two epsilons below one", 1.0f, 1.0f - 2.0f * eps, false },
    EqualityRow { "one epsilon of 1024", 1024.0f, 1024.0f * (1.0f + eps), true },
    EqualityRow { "two epsilons of 1024", 1024.0f, 1024.0f * (1.0f + 2.0f * eps), false },
    EqualityRow { "negative values", -1.0f, -1.0f - eps, true },
    EqualityRow { "opposite signs", -1.0f, 1.0f, false },
    EqualityRow { "zero and the smallest normal", 0.0f, smallestNormal, true },
    EqualityRow { "zero and a subnormal", 0.0f, smallestNormal / 8.0f, true },
    EqualityRow { "zero and two smallest normals", 0.0f, 2.0f * smallestNormal, false },
    EqualityRow { "smallest normals of opposite sign", -smallestNormal, smallestNormal, false },
    EqualityRow { "zero and 1e-30", 0.0f, 1e-30f, false },
    EqualityRow { "zero and 1e-7, below epsilon", 0.0f, 1e-7f, false },
    EqualityRow { "the largest float and its neighbour", largest, std::nextafter (largest, 0.0f), true },
    EqualityRow { "the largest float and minus itself", largest, -largest, false },
    EqualityRow { "1e30 and its neighbour", 1e30f, std::nextafter (1e30f, infinity), true },
    EqualityRow { "1e30 and three steps up", 1e30f, std::nextafter (std::nextafter (std::nextafter (1e30f, infinity), infinity), infinity), false },
    EqualityRow { "1e30 and 1.1e30", 1e30f, 1.1e30f, false },
    EqualityRow { "0.1 and its neighbour", 0.1f, std::nextafter (0.1f, 1.0f), true },
    EqualityRow { "double: NaN and NaN", static_cast<double> (notANumber), static_cast<double> (notANumber), false, true },
    EqualityRow { "double: infinity and itself", static_cast<double> (infinity), static_cast<double> (infinity), true, true },
    EqualityRow { "double: infinity and the largest double", static_cast<double> (infinity), std::numeric_limits<double>::max(), false, true },
    EqualityRow { "double: one epsilon above one", 1.0, 1.0 + epsD, true, true },
    EqualityRow { "double: two epsilons above one", 1.0, 1.0 + 2.0 * epsD, false, true },
    EqualityRow { "double: a float epsilon above one", 1.0, 1.0 + static_cast<double> (eps), false, true },
    EqualityRow { "double: zero and the smallest normal", 0.0, smallestNormalD, true, true },
    EqualityRow { "double: zero and the smallest normal float", 0.0, static_cast<double> (smallestNormal), false, true }),
    [] (const auto& p) { return std::to_string (p.index); });
