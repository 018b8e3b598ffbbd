// The plug-in as a host sees it: loaded from the built bundle through the
// VST3 interface, never linked.

#include "support/HostedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <dlfcn.h>

#include <cstring>

TEST (HostIdentity, DescriptionAHostReads)
{
    juce::PluginDescription description;
    juce::String error;
    ASSERT_TRUE (marlune::host::describeBundle (builtBundle(), description, error)) << error;

    EXPECT_EQ (description.name, "Marlune Hall");
    EXPECT_EQ (description.manufacturerName, "Quorvel Effects");
    EXPECT_EQ (description.version, "1.1.9");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (HostIdentity, FactoryClassIdentifiersCarryTheMakerAndPluginCodes)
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

TEST (HostIdentity, BusesLayoutsAndLifecycleAnswers)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 40.0);
    EXPECT_TRUE (plugin->hasEditor());

    using Set = juce::AudioChannelSet;
    const auto supports = [&plugin] (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return plugin->checkBusesLayoutSupported (layout);
    };

    EXPECT_TRUE (supports (Set::mono(), Set::mono()));
    EXPECT_TRUE (supports (Set::stereo(), Set::stereo()));
    EXPECT_FALSE (supports (Set::mono(), Set::stereo()));
    EXPECT_FALSE (supports (Set::stereo(), Set::mono()));
    EXPECT_FALSE (supports (Set::create5point1(), Set::create5point1()));
}

TEST (HostIdentity, FourteenParametersInOrderWithTheirDefaultTexts)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    const std::vector<std::pair<const char*, const char*>> expected {
        { "mix", "33.3" }, { "predelayMs", "20" }, { "decay", "3.0 sec" }, { "highCut", "10000" },
        { "lowCut", "20" }, { "tilt", "none" }, { "duckingAmount", "100.0" }, { "duckingSpeed", "50.0" },
        { "modulationFrequency", "0.50" }, { "modulationWidth", "33.0" }, { "size", "30" },
        { "diffusion", "50.0" }, { "dampingFreq_hall", "4000" }, { "dampingIntensity", "50.0" }
    };

    const auto own = ownParameters (*plugin);
    ASSERT_EQ (own.size(), 14);
    EXPECT_EQ (plugin->getParameters().size(), 15) << "the wrapper's bypass is the only extra one";
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getParameters().getLast(), plugin->getBypassParameter());

    for (int i = 0; i < 14; ++i)
    {
        auto* parameter = own[i];
        EXPECT_EQ (parameter->getName (100), expected[static_cast<size_t> (i)].first);
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), expected[static_cast<size_t> (i)].second)
            << expected[static_cast<size_t> (i)].first;
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected[static_cast<size_t> (i)].second);
        EXPECT_TRUE (parameter->isAutomatable());
    }
}

TEST (HostIdentity, HostSetsAValueAndReadsItsText)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    auto* decay = marlune::host::findParameter (*plugin, "decay");
    ASSERT_NE (decay, nullptr);
    decay->setValueNotifyingHost (1.0f);
    EXPECT_EQ (decay->getCurrentValueAsText(), juce::String::fromUTF8 ("\xe2\x88\x9e"));

    decay->setValueNotifyingHost (0.0f);
    EXPECT_EQ (decay->getCurrentValueAsText(), "1.20 sec");

    auto* tilt = marlune::host::findParameter (*plugin, "tilt");
    ASSERT_NE (tilt, nullptr);
    tilt->setValueNotifyingHost (0.25f);
    EXPECT_EQ (tilt->getCurrentValueAsText(), "50% drk");
}

TEST (HostIdentity, TheOneProgramIsPublishedWithAName)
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
