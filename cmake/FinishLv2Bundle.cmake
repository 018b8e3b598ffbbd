# cmake -DBUNDLE=<bundle folder> -DEXTRA_TTL=<file> -DURI=<plug-in URI> -P FinishLv2Bundle.cmake
#
# Runs after JUCE's LV2 helper has written manifest.ttl, dsp.ttl and ui.ttl
# into the bundle (it rewrites all three at every link):
#   - copies our own Turtle file into the bundle and adds it to the plug-in's
#     data in the manifest;
#   - gives the parameters' control ports (one a parameter, written by the
#     patched wrapper) their units, and the frequencies a logarithmic scale;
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

# The ports' units: units:coef is a fraction the editor shows as percent (1 is
# 100 percent). decay, tilt and size have none: their values are positions on
# a curve (decay: 1.2 s at 0 up to infinity at 1; tilt: darkest at 0, flat at
# 0.5, brightest at 1; size: the room's size number), which no LV2 unit
# describes. The modulation rate starts at 0 Hz, where a logarithmic scale
# has no place, so it stays linear.
# Each entry: the port's symbol, then the statements it gets, split by "|".
set(port_statements
    "mix|units:unit units:coef"
    "predelayMs|units:unit units:ms"
    "highCut|units:unit units:hz|lv2:portProperty pprop:logarithmic"
    "lowCut|units:unit units:hz|lv2:portProperty pprop:logarithmic"
    "duckingAmount|units:unit units:coef"
    "duckingSpeed|units:unit units:coef"
    "modulationFrequency|units:unit units:hz"
    "modulationWidth|units:unit units:coef"
    "diffusion|units:unit units:coef"
    "dampingFreq_hall|units:unit units:hz|lv2:portProperty pprop:logarithmic"
    "dampingIntensity|units:unit units:coef")

file(READ "${BUNDLE}/dsp.ttl" dsp)
foreach(entry IN LISTS port_statements)
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts symbol)
    set(anchor "\t\tlv2:symbol \"${symbol}\" ;\n")
    string(FIND "${dsp}" "${anchor}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "dsp.ttl has no control port \"${symbol}\": did the patched wrapper write the parameters' ports?")
    endif()
    set(lines "")
    foreach(statement IN LISTS parts)
        string(APPEND lines "\t\t${statement} ;\n")
    endforeach()
    string(REPLACE "${anchor}" "${anchor}${lines}" dsp "${dsp}")
endforeach()
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

replace_in("${BUNDLE}/dsp.ttl" "\t\tfoaf:homepage <> ;\n" "")
replace_in("${BUNDLE}/dsp.ttl" "\t\tfoaf:mbox <> ;\n" "")

replace_in("${BUNDLE}/ui.ttl" "\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\tui:resize ;")
replace_in("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;")
