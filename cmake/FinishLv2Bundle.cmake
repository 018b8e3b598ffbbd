# cmake -DBUNDLE=<bundle folder> -DEXTRA_TTL=<file> -DURI=<plug-in URI> -P FinishLv2Bundle.cmake
#
# Runs after JUCE's LV2 helper has written manifest.ttl, dsp.ttl and ui.ttl
# into the bundle (it rewrites all three at every link):
#   - copies our own Turtle file into the bundle and adds it to the plug-in's
#     data in the manifest;
#   - drops the maintainer's homepage and e-mail, which JUCE writes as "<>"
#     when they are empty, and which hosts would then show as the file's path;
#   - lists, in ui.ttl, ui:noUserResize only where it belongs (it is a feature,
#     not extension data) and opts:interface only as extension data (it is no
#     feature), as the LV2 specifications define them. What the editor does
#     is unchanged: hosts ask for these by URI whatever the list says.

function(replace_in file from to)
    file(READ "${file}" content)
    string(REPLACE "${from}" "${to}" content "${content}")
    file(WRITE "${file}" "${content}")
endfunction()

foreach(generated manifest.ttl dsp.ttl ui.ttl)
    if(NOT EXISTS "${BUNDLE}/${generated}")
        message(FATAL_ERROR "${BUNDLE}/${generated} is missing: JUCE's LV2 helper did not run")
    endif()
endforeach()

get_filename_component(name "${EXTRA_TTL}" NAME)
file(COPY "${EXTRA_TTL}" DESTINATION "${BUNDLE}")

set(line "<${URI}> <http://www.w3.org/2000/01/rdf-schema#seeAlso> <${name}> .")
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(FIND "${manifest}" "${line}" found)
if(found EQUAL -1)
    file(APPEND "${BUNDLE}/manifest.ttl" "\n${line}\n")
endif()

replace_in("${BUNDLE}/dsp.ttl" "\t\tfoaf:homepage <> ;\n" "")
replace_in("${BUNDLE}/dsp.ttl" "\t\tfoaf:mbox <> ;\n" "")

replace_in("${BUNDLE}/ui.ttl" "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;")
replace_in("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;")
