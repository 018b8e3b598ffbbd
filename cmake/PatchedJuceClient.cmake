# Builds one of JUCE's plug-in format wrappers from a patched copy in the
# build folder instead of Debian's juce-modules-source, which stays untouched.
#
#   marlune_use_patched_juce_client(<format> <wrapper> <patches> <without>)
#
#   format   the wrapper target's suffix: juce_audio_plugin_client_<format>
#            builds juce_audio_plugin_client_<format>.cpp, which includes the
#            wrapper by a path relative to itself;
#   wrapper  the wrapper's source, relative to juce_audio_plugin_client
#            (LV2/juce_LV2_Client.cpp);
#   patches  the patches (a list), against the wrapper with LF line ends,
#            each applied to what the ones before it made;
#   without  what a plug-in built without the patch would get wrong, for
#            the error that stops the configuration when the patch does not
#            apply (another JUCE).
#
# The copy is made at configure time with GNU patch and no fuzz, and written
# only when it changes, so that configuring again rebuilds nothing.

include_guard(GLOBAL)

find_program(MARLUNE_PATCH patch)
if(NOT MARLUNE_PATCH)
    message(FATAL_ERROR "GNU patch is needed to build the plug-in's VST3 and LV2 wrappers (Debian's patch package)")
endif()

function(marlune_use_patched_juce_client format wrapper patches without)
    set(client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    set(original "${client_dir}/${wrapper}")
    set(entry "juce_audio_plugin_client_${format}.cpp")
    string(TOLOWER "${format}" name)
    set(copy_dir "${CMAKE_CURRENT_BINARY_DIR}/juce-${name}-client")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" ${patches})

    file(READ "${original}" source)
    string(REPLACE "\r\n" "\n" source "${source}")
    file(WRITE "${copy_dir}/unpatched.cpp" "${source}")
    file(COPY_FILE "${copy_dir}/unpatched.cpp" "${copy_dir}/patched.cpp")
    file(REMOVE "${copy_dir}/patched.cpp.rej")
    foreach(patch IN LISTS patches)
        execute_process(
            COMMAND "${MARLUNE_PATCH}" --batch --forward --fuzz=0 --no-backup-if-mismatch --silent
                    --input "${patch}" "${copy_dir}/patched.cpp"
            RESULT_VARIABLE patch_result OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "${patch} does not apply to ${original}:\n${patch_output}\n"
                                "This JUCE's ${format} wrapper differs from 7.0.5's; without the patch, ${without}. "
                                "Update the patch for this JUCE.")
        endif()
    endforeach()

    get_filename_component(wrapper_dir "${wrapper}" DIRECTORY)
    file(MAKE_DIRECTORY "${copy_dir}/${wrapper_dir}")
    file(COPY_FILE "${copy_dir}/patched.cpp" "${copy_dir}/${wrapper}" ONLY_IF_DIFFERENT)
    file(COPY_FILE "${client_dir}/${entry}" "${copy_dir}/${entry}" ONLY_IF_DIFFERENT)

    set(target "juce_audio_plugin_client_${format}")
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${client_dir}/${entry}" unpatched_index)
    if(unpatched_index EQUAL -1)
        message(FATAL_ERROR "JUCE's ${format} wrapper target does not build ${client_dir}/${entry}: "
                            "the patched copy cannot take its place")
    endif()
    list(REMOVE_AT sources ${unpatched_index})
    list(APPEND sources "${copy_dir}/${entry}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()
