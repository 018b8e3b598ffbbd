#include "parameters/ParameterHandler.h"
#include "support/AllocationCounter.h"
#include "support/NullProcessor.h"

#include <gmock/gmock.h>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
/** Values arrive through the normalised range, so they match to a tolerance. */
testing::Matcher<std::vector<float>> valuesNear (std::vector<float> expected)
{
    std::vector<testing::Matcher<float>> matchers;
    for (const auto v : expected)
        matchers.push_back (testing::FloatNear (v, 1e-3f));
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

    handler.updateParameters();
    handler.updateParameters();
    handler.updateParameters();

    EXPECT_THAT (a, valuesNear ({ 42.0f })) << "one call in the first block, none after";
}

TEST_F (RegistryTest, ChangeCallsFunctionsInTheSameBlock)
{
    auto& a = record ("a");
    auto& b = record ("b");
    handler.updateParameters();
    set ("b", 7.0f);
    handler.updateParameters();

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
    handler.updateParameters();       // the first block

    EXPECT_THAT (a, valuesNear ({ 5.0f, 0.0f }));
}

TEST_F (RegistryTest, ParameterWithoutFunctionsIsNeverCompared)
{
    set ("c", 5.0f);
    handler.updateParameters();

    EXPECT_TRUE (std::isnan (handler.lastValues.at (2))) << "not polled, so nothing was delivered";
}

TEST_F (RegistryTest, DuplicateAttachmentRunsTwice)
{
    int count = 0;
    const ParameterHandler::UpdateFunction increment = [&count] (float) { ++count; };
    handler.addUpdateFunction ("a", increment);
    handler.addUpdateFunction ("a", increment);

    set ("a", 1.0f);
    handler.updateParameters();

    EXPECT_EQ (count, 2);
}

TEST_F (RegistryTest, SmootherRampsOneStepPerBlock)
{
    auto& s = record ("smoothed");
    smoother->reset (4);
    set ("smoothed", 10000.0f);

    for (int block = 0; block < 8; ++block)
        handler.updateParameters();

    EXPECT_EQ (s, (std::vector<float> { 2500.0f, 5000.0f, 7500.0f, 10000.0f }));
}

TEST_F (RegistryTest, NewValueDuringRampWaitsForTheRampToEnd)
{
    auto& s = record ("smoothed");
    smoother->reset (4);
    set ("smoothed", 10000.0f);
    handler.updateParameters();
    handler.updateParameters();

    set ("smoothed", 2000.0f); // mid-ramp: must not redirect it

    for (int block = 0; block < 6; ++block)
        handler.updateParameters();

    EXPECT_THAT (s, valuesNear ({ 2500.0f, 5000.0f, 7500.0f, 10000.0f, 8000.0f, 6000.0f, 4000.0f, 2000.0f }));
}

TEST_F (RegistryTest, CallAllPushesRawValuesWithoutTouchingPollingState)
{
    auto& a = record ("a");
    auto& s = record ("smoothed");
    smoother->reset (4);
    set ("a", 3.0f);
    set ("smoothed", 400.0f);

    handler.callAllUpdateFunctions();

    EXPECT_THAT (a, valuesNear ({ 3.0f }));
    EXPECT_THAT (s, valuesNear ({ 400.0f })) << "raw value, not smoothed";
    EXPECT_TRUE (std::isnan (handler.lastValues.at (0))) << "the push leaves the polling state alone";
    EXPECT_FALSE (smoother->isSmoothing());

    handler.updateParameters();
    EXPECT_THAT (a, valuesNear ({ 3.0f, 3.0f })) << "the first poll delivers again";
    EXPECT_NEAR (s.back(), 100.0f, 1e-3f) << "the smoother ramps from its own current value";
}

TEST_F (RegistryTest, ClearRemovesEveryFunction)
{
    auto& a = record ("a");
    handler.clearUpdateFunctions();
    set ("a", 9.0f);
    handler.updateParameters();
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
    handler.updateParameters();

    AllocationCounter counter;

    for (int block = 0; block < 64; ++block)
    {
        set ("a", static_cast<float> (block));
        set ("smoothed", static_cast<float> (block * 100));
        handler.updateParameters();
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_GT (sink, 0.0f);
}
