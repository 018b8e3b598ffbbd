// The plug-in as a host sees it: loaded from the built bundles through the
// VST3 and the LV2 interface, never linked. Each test runs through both
// formats where the question means the same in both; where the formats
// differ, the expectations of each say why.

#include "support/HostedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <dlfcn.h>

#include <cstring>

class HostIdentity : public testing::TestWithParam<Format>
{
protected:
    Format format = GetParam();
    bool isLv2 = format == Format::lv2;
};

TEST_P (HostIdentity, DescriptionAHostReads)
{
    juce::PluginDescription description;
    juce::String error;
    ASSERT_TRUE (marlune::host::describeBundle (builtBundle (format), description, error)) << error;

    EXPECT_EQ (description.name, "Marlune Hall");
    EXPECT_EQ (description.manufacturerName, "Quorvel Effects");
    EXPECT_EQ (description.pluginFormatName, marlune::host::nameOf (format));
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    if (isLv2)
    {
        // LV2 names a plug-in class rather than a category: ours is an
        // lv2:ReverbPlugin, which JUCE's LV2 host reports by its label. JUCE's
        // LV2 host reads no version; the description takes the bundle's
        // doap:revision as lilv reads it (Lv2Bundle tests the Turtle).
        EXPECT_EQ (description.category, "Reverb Plugin");
        EXPECT_EQ (description.version, "1.1.9");
        EXPECT_EQ (description.fileOrIdentifier, "https://quorvel-effects.example/plugins/marlune-hall");
    }
    else
    {
        EXPECT_EQ (description.category, "Fx");
        EXPECT_EQ (description.version, "1.1.9");
    }
}

TEST (HostIdentityVst3, FactoryClassIdentifiersCarryTheMakerAndPluginCodes)
{
    const auto binary = builtBundle().getChildFile ("Contents/x86_64-linux/Marlune Hall.so");
    ASSERT_TRUE (binary.existsAsFile());

    void* library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();

    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();

    auto entry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExit> (dlsym (library, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (entry (library));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Quorvel Effects");

    const auto classId = [] (std::initializer_list<unsigned char> fixed)
    {
        std::string id (fixed.begin(), fixed.end());
        return id + "Qrvlmlnh";
    };

    std::map<std::string, std::string> expected {
        { "Audio Module Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB }) },
        { "Component Controller Class", classId ({ 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD }) },
    };

    std::set<std::string> seen;
    for (int i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (i, &info), Steinberg::kResultOk);
        const std::string cid (reinterpret_cast<const char*> (info.cid), sizeof (info.cid));
        seen.insert (cid);

        if (const auto e = expected.find (info.category); e != expected.end())
        {
            EXPECT_EQ (cid, e->second) << info.category;
            EXPECT_STREQ (info.name, "Marlune Hall");
        }
    }

    for (const auto& [category, cid] : expected)
        EXPECT_EQ (seen.count (cid), 1u) << category;

    factory->release();
    exit();
    dlclose (library);
}

TEST_P (HostIdentity, BusesLayoutsAndLifecycleAnswers)
{
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_TRUE (plugin->hasEditor());

    // LV2 has no property for a tail: the 40 s stay inside the plug-in, and
    // JUCE's LV2 host answers 0.
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), isLv2 ? 0.0 : 40.0);

    using Set = juce::AudioChannelSet;
    const auto supports = [&plugin] (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return plugin->checkBusesLayoutSupported (layout);
    };

    // An LV2 plug-in has a fixed set of ports, and JUCE 7.0.5 writes those of
    // the default layout, stereo: an LV2 host feeds a mono track into both
    // inputs. Through VST3 the plug-in takes mono too.
    EXPECT_EQ (supports (Set::mono(), Set::mono()), ! isLv2);
    EXPECT_TRUE (supports (Set::stereo(), Set::stereo()));
    EXPECT_FALSE (supports (Set::mono(), Set::stereo()));
    EXPECT_FALSE (supports (Set::stereo(), Set::mono()));
    EXPECT_FALSE (supports (Set::create5point1(), Set::create5point1()));
}

struct ParameterRow
{
    const char* id;
    const char* vst3Text; // the plug-in's own text, which VST3 hosts ask for
    const char* lv2Text;  // JUCE's LV2 host: the value in the parameter's own units
};

// LV2 has no call through which a host asks a plug-in for a value's text: a
// host shows the value in the parameter's own units, with the unit the bundle
// declares (Lv2Bundle tests the units).
const ParameterRow parameterTable[] {
    { "mix", "33.3", "0.333" }, { "predelayMs", "20", "20" }, { "decay", "3.0 sec", "0.5" }, { "highCut", "10000", "10000" },
    { "lowCut", "20", "20" }, { "tilt", "none", "0.5" }, { "duckingAmount", "100.0", "1" }, { "duckingSpeed", "50.0", "0.5" },
    { "modulationFrequency", "0.50", "0.5" }, { "modulationWidth", "33.0", "0.33" }, { "size", "30", "0.5" },
    { "diffusion", "50.0", "0.5" }, { "dampingFreq_hall", "4000", "4000" }, { "dampingIntensity", "50.0", "0.5" }
};

TEST_P (HostIdentity, FourteenParametersWithTheirDefaultTexts)
{
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);

    const auto own = ownParameters (*plugin);
    ASSERT_EQ (own.size(), 14);
    EXPECT_EQ (plugin->getParameters().size(), 15) << "the host's bypass is the only extra one";
    ASSERT_NE (plugin->getBypassParameter(), nullptr);

    // VST3 parameters have indices, and the wrapper appends its bypass. LV2
    // parameters (lv2:Parameter, not ports) have no order: JUCE's LV2 host
    // lists them by URI, after the bypass it makes of the "enabled" port.
    if (isLv2)
        EXPECT_EQ (plugin->getParameters().getFirst(), plugin->getBypassParameter());
    else
        EXPECT_EQ (plugin->getParameters().getLast(), plugin->getBypassParameter());

    for (int i = 0; i < 14; ++i)
    {
        const auto& row = parameterTable[i];
        auto* parameter = isLv2 ? marlune::host::findParameter (*plugin, row.id) : own[i];
        ASSERT_NE (parameter, nullptr) << row.id;
        const auto expected = isLv2 ? row.lv2Text : row.vst3Text;

        EXPECT_EQ (parameter->getName (100), row.id);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), expected) << row.id;
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected) << row.id;
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST_P (HostIdentity, HostSetsAValueAndThePluginHasIt)
{
    auto plugin = loadBuiltPlugin (format);
    ASSERT_NE (plugin, nullptr);

    struct Setting
    {
        const char* id;
        float normalised;
        const char* vst3Text;
        double value; // in the parameter's own units, as the plug-in saves it
    };

    // Both hosts send a normalised value. JUCE's VST3 host hands it to the
    // plug-in, which maps it through its own range (skewed for predelayMs);
    // an LV2 host sends the value in its own units, and JUCE's LV2 host
    // spreads the normalised value linearly over the range the bundle
    // declares.
    const Setting settings[] = { { "decay", 1.0f, "\xe2\x88\x9e", 1.0 }, { "decay", 0.0f, "1.20 sec", 0.0 },
                                 { "tilt", 0.25f, "50% drk", 0.25 }, { "predelayMs", 0.5f, "52", isLv2 ? 125.0 : 52.0 },
                                 { "highCut", 1.0f, "22000", 22000.0 } };

    for (const auto& setting : settings)
    {
        auto* parameter = marlune::host::findParameter (*plugin, setting.id);
        ASSERT_NE (parameter, nullptr) << setting.id;
        parameter->setValueNotifyingHost (setting.normalised);
        playSilence (*plugin);

        if (! isLv2)
        {
            EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String::fromUTF8 (setting.vst3Text)) << setting.id;
        }

        const auto saved = savedValues (*plugin);
        ASSERT_EQ (saved.count (setting.id), 1u) << setting.id;
        EXPECT_NEAR (saved.at (setting.id), setting.value, 0.5) << setting.id << " at " << setting.normalised;
    }
}

TEST (HostIdentityVst3, TheOneProgramIsPublishedWithAName)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)),
               Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultTrue);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Default");

    units->release();
}

MARLUNE_FOR_EACH_FORMAT (HostIdentity);
