# The LV2 bundle: JUCE's helper writes manifest.ttl, dsp.ttl and ui.ttl after
# linking "Marlune Hall.lv2"; FinishLv2Bundle.cmake then adds marlune-hall.ttl
# (the plug-in's class, its parameters' units and the state's properties,
# which JUCE does not write) and corrects what the LV2 specifications'
# validator finds wrong in JUCE's files. It runs after JUCE's step, at every
# link.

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

# A change of the description relinks the bundle, which runs both steps again.
set_property(TARGET MarluneHall_LV2 APPEND PROPERTY LINK_DEPENDS "${MARLUNE_LV2_EXTRA_TTL}")
