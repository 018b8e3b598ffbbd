# The LV2 bundle: JUCE's helper writes manifest.ttl, dsp.ttl and ui.ttl after
# linking "Marlune Hall.lv2"; FinishLv2Bundle.cmake then adds marlune-hall.ttl
# (the plug-in's class and the state's properties, which JUCE does not
# write), gives the parameters' control ports their units and port
# properties, and corrects what the LV2 specifications' validator finds wrong
# in JUCE's files; marlune-factory-presets last adds presets.ttl. They run
# after JUCE's step, in this order, at every link.

# JUCE's LV2 wrapper, patched so that the parameters are input control ports
# that hosts show and automate (cmake/patches/juce-lv2-client-control-ports.patch
# says what and why). The bundle is built from a patched copy in the build folder; a patch
# that no longer applies stops the configuration.
find_program(MARLUNE_PATCH patch)
if(NOT MARLUNE_PATCH)
    message(FATAL_ERROR "GNU patch is needed to build the LV2 bundle (Debian's patch package)")
endif()

set(juce_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(juce_lv2_client "${juce_client_dir}/LV2/juce_LV2_Client.cpp")
set(juce_lv2_patch "${PROJECT_SOURCE_DIR}/cmake/patches/juce-lv2-client-control-ports.patch")
set(patched_client_dir "${CMAKE_CURRENT_BINARY_DIR}/juce-lv2-client")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_lv2_client}" "${juce_lv2_patch}")

file(READ "${juce_lv2_client}" client)
string(REPLACE "\r\n" "\n" client "${client}")
file(WRITE "${patched_client_dir}/unpatched.cpp" "${client}")
file(REMOVE "${patched_client_dir}/patched.cpp" "${patched_client_dir}/patched.cpp.rej")
execute_process(
    COMMAND "${MARLUNE_PATCH}" --batch --forward --fuzz=0 --no-backup-if-mismatch --silent
            --output "${patched_client_dir}/patched.cpp" --input "${juce_lv2_patch}" "${patched_client_dir}/unpatched.cpp"
    RESULT_VARIABLE patch_result OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR "${juce_lv2_patch} does not apply to ${juce_lv2_client}:\n${patch_output}\n"
                        "This JUCE's LV2 wrapper differs from 7.0.5's; without the patch, the parameters would be no "
                        "control ports and LV2 hosts would show every parameter as 0. Update the patch for this JUCE.")
endif()

# Only a changed copy is written again, so that configuring does not rebuild the bundle.
file(MAKE_DIRECTORY "${patched_client_dir}/LV2")
file(COPY_FILE "${patched_client_dir}/patched.cpp" "${patched_client_dir}/LV2/juce_LV2_Client.cpp" ONLY_IF_DIFFERENT)
file(COPY_FILE "${juce_client_dir}/juce_audio_plugin_client_LV2.cpp" "${patched_client_dir}/juce_audio_plugin_client_LV2.cpp" ONLY_IF_DIFFERENT)

get_target_property(lv2_client_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list(FIND lv2_client_sources "${juce_client_dir}/juce_audio_plugin_client_LV2.cpp" unpatched_index)
if(unpatched_index EQUAL -1)
    message(FATAL_ERROR "JUCE's LV2 wrapper target does not build ${juce_client_dir}/juce_audio_plugin_client_LV2.cpp: "
                        "the patched copy cannot take its place")
endif()
list(REMOVE_AT lv2_client_sources ${unpatched_index})
list(APPEND lv2_client_sources "${patched_client_dir}/juce_audio_plugin_client_LV2.cpp")
set_property(TARGET juce_audio_plugin_client_LV2 PROPERTY INTERFACE_SOURCES "${lv2_client_sources}")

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
