# The VST3 module's factory.
#
# The framework's VST3 client of this version offers two classes and names
# the SDK it comes with. formats/Vst3Factory.cpp is the module's factory: it
# passes the framework's classes on, under the name given here to the
# framework's own entry point, and adds the compatibility class. The module's
# other entry points stay the framework's.
set(QUORLIN_VST3_FACTORY_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../formats/Vst3Factory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../formats/Vst3CompatibilityClass.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../formats/Vst3CompatibilityClass.h
    ${CMAKE_CURRENT_LIST_DIR}/../formats/Vst3CompatibilityInterface.h)
target_sources(Quorlin_VST3 PRIVATE ${QUORLIN_VST3_FACTORY_SOURCES})
# The framework's warning set for these files; the SDK's headers, included
# from a system folder, are the SDK's business.
set_source_files_properties(${QUORLIN_VST3_FACTORY_SOURCES} PROPERTIES COMPILE_OPTIONS
    "${QUORLIN_WARNING_FLAGS};-isystem;${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
set_property(SOURCE ${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
    APPEND PROPERTY COMPILE_DEFINITIONS GetPluginFactory=quorlinFrameworkVST3Factory)

# The renamed entry point stays inside the module: a host finds one factory.
set_property(TARGET Quorlin_VST3 APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../formats/vst3.map)
target_link_options(Quorlin_VST3 PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/../formats/vst3.map")
