# Compiler set-up shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Every floating-point operation is rounded on its own, on every processor:
# GCC would otherwise fuse a multiply and an add where the target has such an
# instruction (arm64 always does), and the engine's vectorised paths and its
# plain twin in the tests would part by a rounding.
add_compile_options(-ffp-contract=off)

if(MARLUNE_SANITIZE)
    # Applied to everything, JUCE included, so that containers crossing the
    # library boundary agree on their layout.
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for our own sources only; JUCE's module sources have their own.
add_library(marlune_warnings INTERFACE)
target_compile_options(marlune_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
