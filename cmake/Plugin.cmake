# The plug-in. juce_add_plugin makes MarluneHall a static library holding all
# of our code and the JUCE modules it needs; the VST3 and LV2 bundles are thin
# wrappers around it. Tests, benchmarks and tools link the same library through
# marlune_shared, so they run exactly the code that ships.

# The LV2 plug-in's URI. Hosts store it in their projects and sessions to find
# the plug-in again, so it never changes, whatever the version or the bundle's
# name. JUCE derives the URIs of the editor, the state property and the
# parameters from it by appending ":UI", ":StateString" and ":<parameter ID>".
set(MARLUNE_LV2_URI "https://quorvel-effects.example/plugins/marlune-hall")

juce_add_plugin(MarluneHall
    PRODUCT_NAME "Marlune Hall"
    PLUGIN_NAME "Marlune Hall"
    COMPANY_NAME "Quorvel Effects"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    DESCRIPTION "Stereo algorithmic hall reverb"
    VERSION 1.1.9
    PLUGIN_MANUFACTURER_CODE Qrvl
    PLUGIN_CODE mlnh
    FORMATS VST3 LV2
    VST3_CATEGORIES Fx
    LV2URI "${MARLUNE_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    NEEDS_CURL FALSE
    NEEDS_WEB_BROWSER FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB_RECURSE MARLUNE_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/source/*.cpp"
    "${PROJECT_SOURCE_DIR}/source/*.h")
target_sources(MarluneHall PRIVATE ${MARLUNE_SOURCES})

include(cmake/Resources.cmake)

target_include_directories(MarluneHall PUBLIC "${PROJECT_SOURCE_DIR}/source")

# juce_dsp pulls in juce_audio_formats; the plug-in reads no audio files, so
# the codecs that would need the system's FLAC and Vorbis libraries are off.
target_compile_definitions(MarluneHall PUBLIC
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries(MarluneHall
    PRIVATE
        marlune_warnings
        marlune_resources
        juce::juce_audio_processors
        juce::juce_gui_extra
        juce::juce_dsp
    PUBLIC
        marlune_juce_settings
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# What a consumer of the shared library needs: the library, JUCE's module
# headers (private to the plug-in target) and the defines it was built with.
add_library(marlune_shared INTERFACE)
target_link_libraries(marlune_shared INTERFACE MarluneHall)
target_include_directories(marlune_shared INTERFACE
    $<TARGET_PROPERTY:MarluneHall,INCLUDE_DIRECTORIES>)
target_compile_definitions(marlune_shared INTERFACE
    $<TARGET_PROPERTY:MarluneHall,COMPILE_DEFINITIONS>)

set(MARLUNE_VST3_BUNDLE "$<TARGET_FILE_DIR:MarluneHall_VST3>/../.." CACHE INTERNAL "")
set(MARLUNE_LV2_BUNDLE "$<TARGET_FILE_DIR:MarluneHall_LV2>" CACHE INTERNAL "")

# JUCE's VST3 wrapper, patched so that a parameter value that is no number
# from the host is refused and the host reads back the value the plug-in
# keeps, and so that a block allocates nothing (each patch says what and why).
include(cmake/PatchedJuceClient.cmake)
marlune_use_patched_juce_client(VST3 VST3/juce_VST3_Wrapper.cpp
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-vst3-wrapper-non-finite-values.patch;${PROJECT_SOURCE_DIR}/cmake/patches/juce-vst3-wrapper-no-allocation-per-block.patch"
    "a host that sends NaN or an infinity would go on showing it, an infinity would reach the sound, and every block would allocate on the audio thread")

include(cmake/Lv2Bundle.cmake)

# The shared library is always built (tests, tools and benchmarks link it);
# the bundles only when asked for.
if(NOT MARLUNE_BUILD_PLUGIN)
    set_target_properties(MarluneHall_VST3 MarluneHall_LV2 juce_lv2_helper PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
