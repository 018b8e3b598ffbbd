#include "parameters/ParameterHandler.h"
#include "support/AllocationCounter.h"
#include "support/NullProcessor.h"

#include <gmock/gmock.h>
#include <cmath>
#include <limits>
#include <gtest/gtest.h>

namespace
{
/** Values arrive through the normalised range, so they match to a tolerance. */
testing::Matcher<std::vector<float>> valuesNear (std::vector<float> expected, float tolerance = 1e-3f)
{
    std::vector<testing::Matcher<float>> matchers;
    for (const auto v : expected)
        matchers.push_back (testing::FloatNear (v, tolerance));
    return testing::ElementsAreArray (matchers);
}

/** A registry of three plain parameters (0..10000) and one smoothed one. */
class RegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* id : { "a", "b", "c" })
            handler.addFloatParam (id, {}, { 0.0f, 10000.0f }, 0.0f, nullptr, {}, {});

        handler.addFloatParam ("smoothed", {}, { 0.0f, 10000.0f }, 0.0f, smoother, {}, {});
        handler.createParameterTree ("Test");
        handler.bindRawValues();
    }

    void set (const char* id, float value)
    {
        auto* parameter = handler.apvts->getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The poll a block of n samples starts with. */
    void poll (int numSamples = 32) { handler.updateParameters (numSamples); }

    /** Attaches a function that records every value it receives. */
    std::vector<float>& record (const char* id)
    {
        auto& received = calls[id];
        handler.addUpdateFunction (id, [&received] (float v) { received.push_back (v); });
        return received;
    }

    NullProcessor processor;
    ParameterHandler handler { processor };
    std::shared_ptr<ParameterHandler::Smoother> smoother = std::make_shared<ParameterHandler::Smoother>();
    std::map<std::string, std::vector<float>> calls;
};
} // namespace

TEST_F (RegistryTest, KeysFollowRegistrationOrder)
{
    EXPECT_EQ (handler.keys, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (handler.idToKey.at ("a"), 0);
    EXPECT_EQ (handler.idToKey.at ("c"), 2);
    EXPECT_EQ (handler.nextKey, 4);
    EXPECT_TRUE (handler.parameters.empty()) << "every parameter moved into the tree";
    EXPECT_EQ (handler.apvts->state.getType().toString(), "Test");
}

TEST_F (RegistryTest, UnchangedValueCausesNoCall)
{
    auto& a = record ("a");
    set ("a", 42.0f);

    poll();
    poll();
    poll();

    EXPECT_THAT (a, valuesNear ({ 42.0f })) << "one call in the first block, none after";
}

TEST_F (RegistryTest, ChangeCallsFunctionsInTheSameBlock)
{
    auto& a = record ("a");
    auto& b = record ("b");
    poll();
    set ("b", 7.0f);
    poll();

    EXPECT_THAT (a, valuesNear ({ 0.0f })) << "delivered once by the first poll, then unchanged";
    EXPECT_THAT (b, valuesNear ({ 0.0f, 7.0f }));
}

TEST_F (RegistryTest, FirstPollDeliversEveryValueZeroIncluded)
{
    // A host may restore a state between prepare and the first block; a
    // parameter it sets to 0 must still reach the DSP.
    auto& a = record ("a");
    set ("a", 5.0f);
    handler.callAllUpdateFunctions(); // what prepare hands out
    set ("a", 0.0f);                  // the restore
    poll();       // the first block

    EXPECT_THAT (a, valuesNear ({ 5.0f, 0.0f }));
}

TEST_F (RegistryTest, ParameterWithoutFunctionsIsNeverCompared)
{
    set ("c", 5.0f);
    poll();

    EXPECT_TRUE (std::isnan (handler.lastValues.at (2))) << "not polled, so nothing was delivered";
}

TEST_F (RegistryTest, DuplicateAttachmentRunsTwice)
{
    int count = 0;
    const ParameterHandler::UpdateFunction increment = [&count] (float) { ++count; };
    handler.addUpdateFunction ("a", increment);
    handler.addUpdateFunction ("a", increment);

    set ("a", 1.0f);
    poll();

    EXPECT_EQ (count, 2);
}

class SmootherRamps : public RegistryTest, public testing::WithParamInterface<int> {};

TEST_P (SmootherRamps, TakeTheirLengthInSamplesWhateverTheBlockSize)
{
    // A ramp of 480 samples (10 ms at 48 kHz) must take 480 samples at any
    // block size: each block's value is where the ramp stands at its end.
    const auto blockSize = GetParam();
    constexpr int rampSamples = 480;
    auto& s = record ("smoothed");
    smoother->reset (rampSamples);
    handler.callAllUpdateFunctions(); // prepare
    poll (blockSize);                 // the first block: nothing changed
    ASSERT_THAT (s, valuesNear ({ 0.0f }));

    set ("smoothed", 10000.0f);
    std::vector<float> expected { 0.0f };
    for (int end = blockSize; end < rampSamples + blockSize; end += blockSize)
        expected.push_back (10000.0f * static_cast<float> (std::min (end, rampSamples)) / static_cast<float> (rampSamples));

    for (int block = 0; block < rampSamples / blockSize + 4; ++block)
        poll (blockSize);

    // A linear ramp adds its step once per sample in single precision: 480
    // additions drift by up to about 0.02 at 10000 (measured 0.01 at 6229).
    EXPECT_THAT (s, valuesNear (expected, 0.05f)) << "blocks of " << blockSize;
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, SmootherRamps, testing::Values (1, 32, 100, 512, 2048));

TEST_F (RegistryTest, NewValueDuringRampWaitsForTheRampToEnd)
{
    auto& s = record ("smoothed");
    smoother->reset (4);
    handler.callAllUpdateFunctions();
    poll (1);
    set ("smoothed", 10000.0f);
    poll (1);
    poll (1);

    set ("smoothed", 2000.0f); // mid-ramp: must not redirect it

    for (int block = 0; block < 6; ++block)
        poll (1);

    EXPECT_THAT (s, valuesNear ({ 0.0f, 2500.0f, 5000.0f, 7500.0f, 10000.0f, 8000.0f, 6000.0f, 4000.0f, 2000.0f }));
}

TEST_F (RegistryTest, PushAtPrepareIsWhereThePollingStarts)
{
    auto& a = record ("a");
    auto& s = record ("smoothed");
    smoother->reset (4);
    set ("a", 3.0f);
    set ("smoothed", 400.0f);

    handler.callAllUpdateFunctions();

    EXPECT_THAT (a, valuesNear ({ 3.0f }));
    EXPECT_THAT (s, valuesNear ({ 400.0f })) << "the value itself, no ramp from the smoother's old value";
    EXPECT_FALSE (smoother->isSmoothing());

    poll();
    EXPECT_THAT (a, valuesNear ({ 3.0f })) << "nothing changed since the push";
    EXPECT_THAT (s, valuesNear ({ 400.0f }));
}

TEST_F (RegistryTest, ValuesSetBeforeTheFirstBlockArriveWithoutARamp)
{
    // A host restoring a project between prepare and the first block: the
    // sound starts at the project's settings, not on the way to them.
    auto& s = record ("smoothed");
    smoother->reset (1000);
    handler.callAllUpdateFunctions();
    set ("smoothed", 800.0f);
    poll();
    EXPECT_THAT (s, valuesNear ({ 0.0f, 800.0f }));

    set ("smoothed", 1800.0f); // from now on changes ramp
    poll (100);
    EXPECT_NEAR (s.back(), 900.0f, 1e-3f);
}

TEST_F (RegistryTest, NotANumberNeverReachesTheFunctionsOrThePush)
{
    auto& a = record ("a");
    handler.callAllUpdateFunctions();
    set ("a", 42.0f);
    poll();

    handler.apvts->getParameter ("a")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    poll();
    handler.callAllUpdateFunctions(); // a prepare after the NaN
    poll();

    EXPECT_THAT (a, valuesNear ({ 0.0f, 42.0f, 42.0f })) << "the last finite value, everywhere it is read";
    EXPECT_FLOAT_EQ (handler.getCurrentValue ("a"), 42.0f);
}

TEST_F (RegistryTest, ClearRemovesEveryFunction)
{
    auto& a = record ("a");
    handler.clearUpdateFunctions();
    set ("a", 9.0f);
    poll();
    handler.callAllUpdateFunctions();

    EXPECT_TRUE (a.empty());
}

TEST_F (RegistryTest, PollingAllocatesNothing)
{
    SKIP_WITHOUT_ALLOCATION_COUNTER();

    float sink = 0.0f;
    for (const auto* id : { "a", "b", "c", "smoothed" })
        handler.addUpdateFunction (id, [&sink] (float v) { sink += v; });

    smoother->reset (16);
    handler.callAllUpdateFunctions();
    poll();

    AllocationCounter counter;

    for (int block = 0; block < 64; ++block)
    {
        set ("a", static_cast<float> (block));
        set ("smoothed", static_cast<float> (block * 100));
        poll();
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_GT (sink, 0.0f);
}
