// The editor's LV2 UI, loaded as a plain LV2 host loads a UI (its descriptor
// from the bundle's binary, instance access, a parent X window, idle calls
// from the host's UI thread; no JUCE on the host side): it writes to the
// host's ports the values the plug-in changed itself, so that the host's
// controls follow, and never writes back what the host set.

#include "support/BuiltLv2Plugin.h"
#include "support/PrivateDisplay.h"

#include "lv2/instance-access/instance-access.h"
#include "lv2/ui/ui.h"
#include "lv2/urid/urid.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <limits>
#include <thread>

namespace
{
using builtLv2::pluginUri;
using factoryLibrary::Values;
using marlune::lilvhost::Plugin;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using builtLv2::parameterIds;
using builtLv2::portValues;

struct Write
{
    uint32_t port;
    float value;
};

/** The UI instance and what it wrote, with the host's side of each write:
    the value goes to the host's port, which the plug-in reads at its next run. */
class LoadedUi
{
public:
    explicit LoadedUi (Plugin& pluginToUse) : plugin (pluginToUse)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 600, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        const auto binary = builtBundle (Format::lv2).getChildFile ("libMarlune Hall.so");
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.instanceHandle() };
        const LV2_Feature parentWindow { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature mapFeature { LV2_URID__map, &map };
        const LV2_Feature* features[] { &instanceAccess, &parentWindow, &mapFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        const auto bundlePath = builtBundle (Format::lv2).getFullPathName() + "/";
        ui = descriptor->instantiate (descriptor, pluginUri.c_str(), bundlePath.toRawUTF8(), &LoadedUi::write, this, &widget, features);
        if (ui != nullptr && descriptor->extension_data != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
    }

    ~LoadedUi()
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        // The library stays loaded: lilv loaded it first, and JUCE's
        // statics in it outlive the UI.
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    bool isValid() const { return ui != nullptr && idle != nullptr; }

    const char* uri() const { return descriptor != nullptr ? descriptor->URI : ""; }

    /** The host's loop for a while: idle calls on this thread (the UI's),
        one block of silence through the plug-in between them. */
    void runFor (std::chrono::milliseconds duration)
    {
        juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
        in.clear();
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
        {
            // What the UI wrote long enough ago reaches the ports now.
            const auto now = std::chrono::steady_clock::now();
            while (! inTransit.empty() && inTransit.front().second <= now)
            {
                const auto write = inTransit.front().first;
                if (! plugin.setControlAt (write.port, write.value))
                    refused.push_back ("port " + std::to_string (write.port));
                inTransit.erase (inTransit.begin());
            }

            idle->idle (ui);
            plugin.run (in.getArrayOfReadPointers(), out.getArrayOfWritePointers(), blockSize);
            stateChangedMessages += plugin.stateChangedMessages();
            if (afterEachRun)
                afterEachRun();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // A host hands a UI's write to the plug-in at a later cycle (Ardour and
    // jalv through a queue to the audio thread), while the UI goes on: a
    // write reaches the port this long after the UI made it.
    std::chrono::milliseconds writesArriveAfter { 0 };
    std::function<void()> afterEachRun;

    /** The display's pointer, through XTest, at a point of the parent window
        (which sits at the screen's origin: Xvfb has no window manager). */
    void pointerTo (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
    }

    void pointerButton (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    bool hasPointer() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    int stateChangedMessages = 0;

    std::vector<Write> writes;
    std::vector<std::string> refused; // writes to no input control port, or in another protocol

private:
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<LoadedUi*> (controller);
        float value = 0.0f;
        if (protocol != 0 || size != sizeof (float))
        {
            self.refused.push_back ("port " + std::to_string (port) + ", protocol " + std::to_string (protocol));
            return;
        }
        std::memcpy (&value, buffer, sizeof (float));
        self.writes.push_back ({ port, value });
        if (self.writesArriveAfter.count() > 0)
            self.inTransit.push_back ({ { port, value }, std::chrono::steady_clock::now() + self.writesArriveAfter });
        else if (! self.plugin.setControlAt (port, value))
            self.refused.push_back ("port " + std::to_string (port));
    }

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = *static_cast<std::map<std::string, LV2_URID>*> (handle);
        return ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1)).first->second;
    }

    Plugin& plugin;
    std::vector<std::pair<Write, std::chrono::steady_clock::time_point>> inTransit;
    std::map<std::string, LV2_URID> uris;
    LV2_URID_Map map { &uris, &LoadedUi::mapUri };
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

} // namespace

TEST (Lv2UiPortWrites, TheOpenEditorWritesTheValuesThePluginChangedItselfToTheHostsPorts)
{
    ASSERT_TRUE (useDisplayOfOurOwn());
    using namespace std::chrono_literals;

    auto plugin = builtLv2::instantiate (sampleRate, blockSize);
    ASSERT_TRUE (plugin->isValid());
    LoadedUi ui (*plugin);
    ASSERT_TRUE (ui.isValid()) << dlerror();
    EXPECT_EQ (std::string (ui.uri()), pluginUri + ":UI");

    // The host and the plug-in agree: nothing to write.
    ui.runFor (400ms);
    EXPECT_TRUE (ui.writes.empty()) << ui.writes.size() << " writes, the first to port " << ui.writes.front().port;

    // A value the host sets is the plug-in's, and is not written back.
    ASSERT_TRUE (plugin->setControl ("mix", 0.2f));
    ASSERT_TRUE (plugin->setControl ("highCut", 5000.0f));
    ui.runFor (400ms);
    EXPECT_TRUE (ui.writes.empty()) << ui.writes.size() << " writes, the first to port " << ui.writes.front().port;
    EXPECT_NEAR (builtLv2::savedState (*plugin).values.at ("mix"), 0.2, 1e-6);

    // A state restored without port values (a project of an earlier
    // version) changes the plug-in's values itself: the UI writes each one
    // that differs from the host's port, and the host's ports then hold the
    // state's values, which stay the plug-in's.
    const auto& library = factoryLibrary::get();
    const auto entry = std::find_if (library.entries.begin(), library.entries.end(), [] (const auto& e) { return e.name == "Lead Vocal Hall"; });
    ASSERT_NE (entry, library.entries.end()) << library.toolOutput;
    const auto portsBefore = portValues (*plugin);
    juce::String error;
    ASSERT_TRUE (plugin->restoreStateFromTurtle (builtLv2::stateWithoutPortsTurtle (factoryLibrary::stateOf (entry->vexpreset)), error)) << error;
    ui.runFor (600ms);

    EXPECT_TRUE (ui.refused.empty()) << ui.refused.front();
    size_t differing = 0;
    for (const auto& id : parameterIds)
        if (std::abs (entry->document.values.at (id) - portsBefore.at (id)) > 1e-6 * std::max (1.0, portsBefore.at (id)))
            ++differing;
    EXPECT_GT (differing, 5u) << "a preset far from the ports";
    EXPECT_EQ (ui.writes.size(), differing) << "each value that differs, written once";
    factoryLibrary::expectSameValues (portValues (*plugin), entry->document.values, "the host's ports");
    factoryLibrary::expectSameValues (builtLv2::savedState (*plugin).values, entry->document.values, "the plug-in's values");

    // Settled: nothing more to write, and the host's next change holds.
    const auto written = ui.writes.size();
    ui.runFor (400ms);
    EXPECT_EQ (ui.writes.size(), written);
    ASSERT_TRUE (plugin->setControl ("decay", 0.3f));
    ui.runFor (400ms);
    EXPECT_EQ (ui.writes.size(), written);
    EXPECT_NEAR (builtLv2::savedState (*plugin).values.at ("decay"), 0.3, 1e-6);
}

TEST (Lv2UiPortWrites, AKnobDraggedInTheEditorMovesTheHostsPortAndNeverJumpsBack)
{
    ASSERT_TRUE (useDisplayOfOurOwn());
    using namespace std::chrono_literals;

    auto plugin = builtLv2::instantiate (sampleRate, blockSize);
    ASSERT_TRUE (plugin->isValid());
    LoadedUi ui (*plugin);
    ASSERT_TRUE (ui.isValid()) << dlerror();
    ASSERT_TRUE (ui.hasPointer());
    ui.runFor (800ms); // the editor's window mapped and drawn
    ASSERT_TRUE (ui.writes.empty());
    const auto start = builtLv2::savedState (*plugin).values.at ("decay");

    // After every run, the plug-in's decay: during the drag it only rises.
    ui.writesArriveAfter = 45ms; // two cycles of 1024 samples
    double highest = start;
    int fallsBack = 0;
    ui.afterEachRun = [&]
    {
        const auto now = builtLv2::savedState (*plugin).values.at ("decay");
        if (now < highest - 1e-6)
            ++fallsBack;
        highest = std::max (highest, now);
    };

    // The decay knob, the large one at the left of the editor at its
    // default size (920 x 420): its cell starts at 7 % of the width and 42 %
    // of the height and is 56 % of the height wide. Dragged upwards in steps,
    // the host's loop running between them, as a hand would.
    const int x = static_cast<int> (0.07 * 920 + 0.28 * 420), y = static_cast<int> (0.42 * 420 + 0.27 * 420);
    ui.pointerTo (x, y);
    ui.runFor (150ms);
    ui.pointerButton (true);
    ui.runFor (100ms);

    for (int step = 1; step <= 40; ++step)
    {
        ui.pointerTo (x, y - 2 * step);
        ui.runFor (15ms);
    }
    ui.pointerButton (false);
    ui.runFor (400ms);
    ui.afterEachRun = nullptr;
    EXPECT_EQ (fallsBack, 0) << "the knob went back: a value the UI wrote came back through the port after the knob had moved on, and was applied";

    const auto held = builtLv2::savedState (*plugin).values.at ("decay");
    ASSERT_GT (held, start + 0.02) << "the drag did not reach the decay knob";
    EXPECT_FALSE (ui.writes.empty());
    EXPECT_TRUE (ui.refused.empty()) << ui.refused.front();
    const auto port = plugin->controlValue ("decay");
    ASSERT_TRUE (port.has_value());
    EXPECT_NEAR (*port, held, 1e-4) << "the host's port follows the knob";
    for (const auto& write : ui.writes)
        EXPECT_EQ (write.port, 11u) << "only decay's port (index 11) is written";
    EXPECT_GT (ui.stateChangedMessages, 0) << "the host is told the state changed";

    // Settled: nothing more is written.
    const auto written = ui.writes.size();
    ui.runFor (400ms);
    EXPECT_EQ (ui.writes.size(), written);
}

TEST (Lv2UiPortWrites, APortValueThatIsNoNumberIsWrittenOverWithTheValueThePluginKeeps)
{
    ASSERT_TRUE (useDisplayOfOurOwn());
    using namespace std::chrono_literals;

    auto plugin = builtLv2::instantiate (sampleRate, blockSize);
    ASSERT_TRUE (plugin->isValid());
    LoadedUi ui (*plugin);
    ASSERT_TRUE (ui.isValid()) << dlerror();

    ASSERT_TRUE (plugin->setControl ("decay", 0.3f));
    ui.runFor (400ms);
    ASSERT_TRUE (ui.writes.empty());
    const auto kept = builtLv2::savedState (*plugin).values.at ("decay");
    ASSERT_NEAR (kept, 0.3, 1e-6);

    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        // The host's port takes the value, the plug-in does not, and the UI
        // writes the plug-in's value to the port, once.
        const auto written = ui.writes.size();
        ASSERT_TRUE (plugin->setControl ("decay", value));
        ui.runFor (400ms);

        ASSERT_EQ (ui.writes.size(), written + 1) << "decay set to " << value;
        EXPECT_EQ (ui.writes.back().port, 11u) << "decay's port (index 11)";
        EXPECT_NEAR (ui.writes.back().value, kept, 1e-6) << "decay set to " << value;
        const auto port = plugin->controlValue ("decay");
        ASSERT_TRUE (port.has_value());
        EXPECT_NEAR (*port, kept, 1e-6) << "decay set to " << value << ": the host's port holds the kept value again";
        EXPECT_EQ (builtLv2::savedState (*plugin).values.at ("decay"), kept) << "decay set to " << value;
    }
    EXPECT_TRUE (ui.refused.empty()) << ui.refused.front();

    // Settled: the host's next value is the plug-in's and is not written back.
    const auto written = ui.writes.size();
    ASSERT_TRUE (plugin->setControl ("decay", 0.6f));
    ui.runFor (400ms);
    EXPECT_EQ (ui.writes.size(), written);
    EXPECT_NEAR (builtLv2::savedState (*plugin).values.at ("decay"), 0.6, 1e-6);
}
