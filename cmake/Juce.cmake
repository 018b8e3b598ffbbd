# JUCE comes from Debian's juce-modules-source package.
find_package(JUCE CONFIG REQUIRED)

# Settings every JUCE build of this project shares: no web browser, no curl,
# no splash screen, no usage reporting.
add_library(marlune_juce_settings INTERFACE)
target_compile_definitions(marlune_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
