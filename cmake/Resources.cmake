# Fonts, images and icons compiled into the plug-in.
file(GLOB MARLUNE_RESOURCE_FILES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/resources/fonts/*.otf"
    "${PROJECT_SOURCE_DIR}/resources/fonts/*.ttf"
    "${PROJECT_SOURCE_DIR}/resources/images/*.png"
    "${PROJECT_SOURCE_DIR}/resources/icons/*.svg")

if(MARLUNE_RESOURCE_FILES)
    juce_add_binary_data(marlune_resources
        HEADER_NAME BinaryData.h
        NAMESPACE BinaryData
        SOURCES ${MARLUNE_RESOURCE_FILES})
    set_target_properties(marlune_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)
else()
    add_library(marlune_resources INTERFACE)
endif()
