# cmake -DBUNDLE=<bundle folder> -P ValidateLv2Bundle.cmake
# Runs lv2_validate on every Turtle file of the bundle; fails if it is
# missing, if a file the plug-in needs is missing or was not read, or if the
# validator finds anything. lv2_validate splits paths at spaces ("Marlune
# Hall.lv2"), so it runs in the bundle with the files' own names.

find_program(LV2_VALIDATE lv2_validate)
if(NOT LV2_VALIDATE)
    message(FATAL_ERROR "lv2_validate is missing (Debian's lv2-dev, with sordi for sord_validate)")
endif()

set(needed manifest.ttl dsp.ttl ui.ttl marlune-hall.ttl presets.ttl)
foreach(file ${needed})
    if(NOT EXISTS "${BUNDLE}/${file}")
        message(FATAL_ERROR "${BUNDLE} has no ${file}")
    endif()
endforeach()

file(GLOB turtle RELATIVE "${BUNDLE}" "${BUNDLE}/*.ttl")
execute_process(COMMAND "${LV2_VALIDATE}" ${turtle} WORKING_DIRECTORY "${BUNDLE}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")

foreach(file ${turtle})
    string(FIND "${output}${errors}" "Skipping file ${file}" skipped)
    if(NOT skipped EQUAL -1)
        message(FATAL_ERROR "lv2_validate did not read ${file}")
    endif()
endforeach()

if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2_validate failed (exit code ${result})")
endif()
