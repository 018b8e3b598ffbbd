# The LV2 bundle: JUCE's helper writes manifest.ttl, dsp.ttl and ui.ttl after
# linking "Marlune Hall.lv2"; FinishLv2Bundle.cmake then adds marlune-hall.ttl
# (the plug-in's class and the state's properties, which JUCE does not
# write), gives the parameters' control ports their units and port
# properties, and corrects what the LV2 specifications' validator finds wrong
# in JUCE's files; marlune-factory-presets last adds presets.ttl. They run
# after JUCE's step, in this order, at every link.

# JUCE's LV2 wrapper, patched so that the parameters are input control ports
# that hosts show and automate (cmake/patches/juce-lv2-client-control-ports.patch
# says what and why). The bundle is built from a patched copy in the build
# folder; a patch that no longer applies stops the configuration.
include(cmake/PatchedJuceClient.cmake)
marlune_use_patched_juce_client(LV2 LV2/juce_LV2_Client.cpp
    "${PROJECT_SOURCE_DIR}/cmake/patches/juce-lv2-client-control-ports.patch"
    "the parameters would be no control ports and LV2 hosts would show every parameter as 0")

# Debian's JUCE defines the URI as the plug-in's name before it reads the
# LV2URI given to juce_add_plugin, unless the URI is defined on the command
# line, which is what this does.
target_compile_definitions(MarluneHall_LV2 PRIVATE "JucePlugin_LV2URI=\"${MARLUNE_LV2_URI}\"")

set(MARLUNE_LV2_EXTRA_TTL "${CMAKE_CURRENT_BINARY_DIR}/lv2/marlune-hall.ttl")
configure_file("${PROJECT_SOURCE_DIR}/resources/lv2/marlune-hall.ttl.in" "${MARLUNE_LV2_EXTRA_TTL}" @ONLY)

add_custom_command(TARGET MarluneHall_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
        "-DBUNDLE=${MARLUNE_LV2_BUNDLE}"
        "-DEXTRA_TTL=${MARLUNE_LV2_EXTRA_TTL}"
        "-DURI=${MARLUNE_LV2_URI}"
        -P "${PROJECT_SOURCE_DIR}/cmake/FinishLv2Bundle.cmake"
    VERBATIM)

# The factory library and the defaults as LV2 presets (presets.ttl, listed in
# the manifest instead of JUCE's one program preset, which restores nothing),
# written through the plug-in's own save path by marlune-factory-presets.
set(MARLUNE_FACTORY_TABLE "${PROJECT_SOURCE_DIR}/presets/factory-presets.md")
add_dependencies(MarluneHall_LV2 marlune-factory-presets)
add_custom_command(TARGET MarluneHall_LV2 POST_BUILD
    COMMAND marlune-factory-presets "${MARLUNE_FACTORY_TABLE}" "${CMAKE_CURRENT_BINARY_DIR}/lv2/factory-presets"
            --lv2-bundle "${MARLUNE_LV2_BUNDLE}"
    VERBATIM)

# A change of the description, of the preset table or of their writer relinks
# the bundle, which runs every step again.
set_property(TARGET MarluneHall_LV2 APPEND PROPERTY LINK_DEPENDS "${MARLUNE_LV2_EXTRA_TTL}" "${MARLUNE_FACTORY_TABLE}"
    "$<TARGET_FILE:marlune-factory-presets>")
