# JUCE built as a VST3 and LV2 host. The host-level tests and the command-line
# tools load the built "Marlune Hall.vst3" or "Marlune Hall.lv2" through this,
# exactly as a DAW does; none of them links the plug-in's own code. JUCE's LV2
# hosting brings its own copy of lilv, serd and sord.

add_library(marlune_host STATIC
    "${PROJECT_SOURCE_DIR}/tools/host/PluginHost.cpp"
    "${PROJECT_SOURCE_DIR}/tools/host/PluginHost.h"
    "${PROJECT_SOURCE_DIR}/tools/host/LilvPlugin.cpp"
    "${PROJECT_SOURCE_DIR}/tools/host/LilvPlugin.h")
target_include_directories(marlune_host PUBLIC "${PROJECT_SOURCE_DIR}/tools/host")

target_link_libraries(marlune_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_basics
    PUBLIC
        marlune_juce_settings
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

find_package(PkgConfig REQUIRED)
pkg_check_modules(MARLUNE_FLAC REQUIRED IMPORTED_TARGET flac)

target_compile_definitions(marlune_host PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_USE_FLAC=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

target_link_libraries(marlune_host PUBLIC PkgConfig::MARLUNE_FLAC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
set_target_properties(marlune_host PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_include_directories(marlune_host SYSTEM INTERFACE
    $<TARGET_PROPERTY:marlune_host,INCLUDE_DIRECTORIES>
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_compile_definitions(marlune_host INTERFACE
    $<TARGET_PROPERTY:marlune_host,COMPILE_DEFINITIONS>)
