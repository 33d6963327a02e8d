# The LV2 build of the plug-in.
#
# The framework's LV2 client takes its URI from a macro that Debian's copy of
# the framework sets to the bare product name before it reads the generated
# definition, so the URI is handed to the client's compilation directly. The
# turtle files the framework's helper writes into the bundle are then mended
# by LV2Turtle.cmake, run after the helper.
target_compile_definitions(Quorlin_LV2 PRIVATE JucePlugin_LV2URI="${QUORLIN_LV2_URI}")

# The client's utilities in the shared code read the same macro; given there
# too, the framework has no default to warn about.
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp
    TARGET_DIRECTORY Quorlin
    PROPERTIES COMPILE_DEFINITIONS JucePlugin_LV2URI="${QUORLIN_LV2_URI}")

# The module's entry points are formats/LV2PortGuard.cpp, which passes every
# call on to the framework's client under the names given here.
target_sources(Quorlin_LV2 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../formats/LV2PortGuard.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../formats/LV2PortGuard.cpp
    PROPERTIES COMPILE_OPTIONS "${QUORLIN_WARNING_FLAGS}")
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp
    PROPERTIES COMPILE_DEFINITIONS
        "lv2_descriptor=quorlinFrameworkLV2Descriptor;lv2ui_descriptor=quorlinFrameworkLV2UIDescriptor")

set(QUORLIN_LV2_BUNDLE "$<TARGET_FILE_DIR:Quorlin_LV2>")

# The mending runs after every link; a change to it relinks.
set_property(TARGET Quorlin_LV2 APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/LV2Turtle.cmake)
add_custom_command(TARGET Quorlin_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBUNDLE=${QUORLIN_LV2_BUNDLE} -DURI=${QUORLIN_LV2_URI}
            -P ${CMAKE_CURRENT_LIST_DIR}/LV2Turtle.cmake
    VERBATIM)

# The plug-in modules take from the shared code only what they call: the audio
# device modules the standalone program needs stay out of them, and so do the
# libraries behind those modules.
foreach(format VST3 LV2)
    target_link_options(Quorlin_${format} PRIVATE "LINKER:--as-needed")
endforeach()
